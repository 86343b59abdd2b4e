#pragma once

// The one place that names a depth camera backend: from a device choice to the validation run's
// services over that camera.

#include "core/Expected.h"
#include "platform/depth/DepthCameraServices.h"
#include "platform/depth/DepthDeviceChoice.h"

#include <string>

namespace skelda {

// The services over the chosen camera; fails with a text when this build lacks its backend.
Expected<DepthServices, std::string> makeDepthServices(const DepthDeviceChoice& choice);

// The services over the default camera: the first depth camera of the first backend this build
// has, or, in a build without any, a camera that is never found.
DepthServices defaultDepthServices();

} // namespace skelda
