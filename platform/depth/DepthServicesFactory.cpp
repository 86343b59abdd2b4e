#include "platform/depth/DepthServicesFactory.h"

#if SKELDA_DEPTH_OPENNI2
#include "platform/depth/openni2/OpenNI2DepthCamera.h"
#endif
#if SKELDA_DEPTH_FREENECT
#include "platform/depth/freenect/FreenectDepthCamera.h"
#endif

#include <memory>

namespace skelda {
namespace {

// A build without any camera backend still runs: its camera is never there.
class AbsentDepthCamera final : public DepthCameraDevice {
public:
    std::optional<DepthCameraDescription> locate() const override { return std::nullopt; }
    bool needsDevicePermission() const override { return false; }
    Expected<bool, DepthCameraOpenError> hasDepthSensor() override { return absent(); }
    Expected<void, DepthCameraOpenError> open() override { return absent(); }
    Expected<void, std::string> startDepthStream(DepthCameraStreamHandlers) override {
        return Unexpected(std::string("no such device."));
    }
    void stop() override {}

private:
    // One Unexpected value converts to the Expected of either caller, whether it would hold a bool
    // or nothing.
    static Unexpected<DepthCameraOpenError> absent() {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::absent, "no such device"});
    }
};

std::shared_ptr<DepthCameraDevice> deviceFor(DepthDeviceChoice::Backend backend, const std::string& device) {
    switch (backend) {
    case DepthDeviceChoice::Backend::openni2:
#if SKELDA_DEPTH_OPENNI2
        return std::make_shared<OpenNI2DepthCamera>(device);
#else
        break;
#endif
    case DepthDeviceChoice::Backend::freenect:
#if SKELDA_DEPTH_FREENECT
        // An empty name, as the default path passes, becomes device number 0 here; the OpenNI2
        // branch hands the empty name on as it is.
        return std::make_shared<FreenectDepthCamera>(device.empty() ? std::string("0") : device);
#else
        break;
#endif
    }
    // In a build with neither backend no branch uses the parameter, and this keeps the compiler
    // from warning about it.
    static_cast<void>(device);
    return nullptr;
}

} // namespace

Expected<DepthServices, std::string> makeDepthServices(const DepthDeviceChoice& choice) {
    if (!choice.backend) {
        return defaultDepthServices();
    }
    std::shared_ptr<DepthCameraDevice> device = deviceFor(*choice.backend, choice.device);
    if (!device) {
        return Unexpected("this build has no " + std::string(backendName(*choice.backend)) +
                          " depth camera backend");
    }
    return makeDepthCameraServices(std::move(device));
}

DepthServices defaultDepthServices() {
    for (const DepthDeviceChoice::Backend backend :
         {DepthDeviceChoice::Backend::openni2, DepthDeviceChoice::Backend::freenect}) {
        // The first compiled-in backend wins without looking for a camera: when both are built,
        // the freenect one is not tried here even if OpenNI2 later finds nothing.
        if (std::shared_ptr<DepthCameraDevice> device = deviceFor(backend, {})) {
            return makeDepthCameraServices(std::move(device));
        }
    }
    // The result thus has a device even without backends, and the failure shows up when the camera
    // is opened.
    return makeDepthCameraServices(std::make_shared<AbsentDepthCamera>());
}

} // namespace skelda
