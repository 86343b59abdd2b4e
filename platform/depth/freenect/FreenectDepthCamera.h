#pragma once

// The depth camera through libfreenect: a Kinect for Xbox 360 (Kinect v1) by its number on the
// USB bus, or a recording folder played by libfreenect's fakenect. Its 11-bit depth comes
// registered to millimetres (where the library does it, else by the OpenKinect approximation of
// its disparity); a Kinect reports no pose. Frames come from the camera's own thread, which runs
// libfreenect's event loop and which stop() joins.

#include "platform/depth/DepthCameraDevice.h"

#include <memory>
#include <string>

namespace skelda {

class FreenectDepthCamera final : public DepthCameraDevice {
public:
    // As the panel and depth-check name a Kinect (then "(libfreenect device N)") and a recording
    // (after the folder's name).
    static constexpr const char* kinectName = "Kinect for Xbox 360";
    static constexpr const char* recordingNameSuffix = " (fakenect recording)";

    // `device`: a device number ("0" for the first Kinect), or the path of a recording folder.
    explicit FreenectDepthCamera(std::string device);
    ~FreenectDepthCamera() override;
    FreenectDepthCamera(const FreenectDepthCamera&) = delete;
    FreenectDepthCamera& operator=(const FreenectDepthCamera&) = delete;

    std::optional<DepthCameraDescription> locate() const override;
    bool needsDevicePermission() const override;
    Expected<bool, DepthCameraOpenError> hasDepthSensor() override;
    Expected<void, DepthCameraOpenError> open() override;
    Expected<void, std::string> startDepthStream(DepthCameraStreamHandlers handlers) override;
    void stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skelda
