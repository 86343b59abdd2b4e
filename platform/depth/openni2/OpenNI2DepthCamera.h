#pragma once

// The depth camera on Linux through OpenNI2: PrimeSense-protocol cameras (ASUS Xtion, Orbbec Astra
// family), OpenNI2's "Dummy" test device, and .oni recordings played back by its file driver.
// OpenNI2 is initialised once per process and never shut down: shutting it down unloads the
// drivers while the Dummy driver's frame thread may still run there. For the same reason a device,
// once opened, stays open with its one depth stream until the process ends (see KeptDevice).

#include "platform/depth/DepthCameraDevice.h"

#include <memory>
#include <string>

namespace skelda {

class OpenNI2DepthCamera final : public DepthCameraDevice {
public:
    // OpenNI2's software test device: a 320 x 240 depth stream in millimetres at 30 fps.
    static constexpr const char* testDeviceUri = "Dummy";
    // As the panel and depth-check name the test device and a recording (after the file's name).
    static constexpr const char* testDeviceName = "Dummy (OpenNI2 test device)";
    static constexpr const char* recordingNameSuffix = " (OpenNI2 recording)";

    // `choice`: empty for the first depth device OpenNI2 enumerates; "Dummy"; a path to an .oni
    // recording (ending in ".oni", or any existing file); otherwise an OpenNI2 device URI.
    explicit OpenNI2DepthCamera(std::string choice = {});
    ~OpenNI2DepthCamera() override;
    OpenNI2DepthCamera(const OpenNI2DepthCamera&) = delete;
    OpenNI2DepthCamera& operator=(const OpenNI2DepthCamera&) = delete;

    std::optional<DepthCameraDescription> locate() const override;
    bool needsDevicePermission() const override;
    // Kept per device once known, so the probe that ends every run does not open it again.
    Expected<bool, DepthCameraOpenError> hasDepthSensor() override;
    Expected<void, DepthCameraOpenError> open() override;
    Expected<void, std::string> startDepthStream(DepthCameraStreamHandlers handlers) override;
    void stop() override;

    // OpenNI2's device-disconnected event, from its own thread: ends the stream of that device
    // through the failure handler.
    void deviceDisconnected(const std::string& uri);

    // Whether OpenNI2 initialised in this process; without it no device is ever present.
    static bool runtimeAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skelda
