#pragma once

// How OpenNI2's pixel formats read as depth maps. Only the OpenNI2 depth camera's sources (and
// their tests) include this: it brings OpenNI2's header with it.

#include "platform/DepthPixelBuffer.h"

#include <OpenNI.h>
#include <cstdint>

namespace skelda {

// Shift values of the 9.2 and 9.3 formats: disparities, not distances.
inline constexpr std::uint32_t openNI2ShiftPixelFormat = fourCharCode("shft");

// 1 mm and 100 µm distances as the matching 16-bit depth formats; anything else (shift values,
// colour, IR) as a shift map, which measures as no depth.
std::uint32_t depthPixelFormatOf(openni::PixelFormat format) noexcept;
// Whether the format holds distances the measurement reads (1 mm or 100 µm).
bool isDistanceFormat(openni::PixelFormat format) noexcept;

} // namespace skelda
