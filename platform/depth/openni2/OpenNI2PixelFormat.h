#pragma once

// How OpenNI2's pixel formats read as depth maps. Only the OpenNI2 depth camera's sources (and
// their tests) include this: it brings OpenNI2's header with it.

#include "platform/depth/DepthPixelBuffer.h"

#include <OpenNI.h>

namespace skelda {

// 1 mm and 100 µm distances as the matching 16-bit depth formats, the 9.2 and 9.3 shift values as
// disparities, anything else (colour, infrared) as other; only distances measure as depth.
DepthPixelFormat depthPixelFormatOf(openni::PixelFormat format) noexcept;
// Whether the format holds distances the measurement reads (1 mm or 100 µm).
bool isDistanceFormat(openni::PixelFormat format) noexcept;

} // namespace skelda
