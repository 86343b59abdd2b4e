/*
 * Puts one shared depth camera device behind the capability, authorization and frame interfaces of
 * a run. The three services hold the same device, so an authorization check that opens it leaves
 * it open for the stream that follows. Pausing or destroying the frame source stops that device
 * for all of them.
 */
#include "platform/OpenNI2DepthServices.h"

#include "platform/OpenNI2DepthCamera.h"

#include <QThreadPool>
#include <utility>

namespace skelda {

bool OpenNI2CapabilitySource::supportsSceneDepth() const {
    const Expected<bool, DepthCameraOpenError> depth = camera_->hasDepthSensor();
    return depth ? *depth : depth.error().failure == DepthCameraOpenFailure::unopenable;
}

std::string OpenNI2CapabilitySource::depthDeviceName() const {
    const std::optional<DepthCameraDescription> description = camera_->locate();
    // The sensor is asked about only once a camera is located; one that refuses to open still
    // gives its name.
    return description && supportsSceneDepth() ? description->name : std::string();
}

CameraAuthorizationStatus OpenNI2CameraAuthorization::authorizationStatus() {
    if (!camera_->needsDevicePermission()) {
        return CameraAuthorizationStatus::authorized;
    }
    // A camera that is absent by now also fails to open, and so reads as denied.
    return camera_->open() ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
}

void OpenNI2CameraAuthorization::requestAccess(std::function<void(bool granted)> completion) {
    // The task holds the camera and builds its own authorization object, so this one may be gone
    // before it runs.
    QThreadPool::globalInstance()->start([camera = camera_, completion = std::move(completion)] {
        OpenNI2CameraAuthorization authorization(camera);
        completion(authorization.authorizationStatus() == CameraAuthorizationStatus::authorized);
    });
}

OpenNI2DepthFrameSource::~OpenNI2DepthFrameSource() {
    camera_->stop();
}

void OpenNI2DepthFrameSource::setHandlers(DepthFrameSourceHandlers handlers) {
    const std::lock_guard lock(*mutex_);
    *handlers_ = std::move(handlers);
}

DepthFrameSourceHandlers OpenNI2DepthFrameSource::handlers() {
    const std::lock_guard lock(*mutex_);
    return *handlers_;
}

void OpenNI2DepthFrameSource::run(const DepthRunConfiguration&) {
    // Captures the shared state, not this object. The handler is copied under the lock and called
    // outside it, so it may itself call setHandlers; one just replaced can still receive a last
    // frame.
    const auto frameHandler = [mutex = mutex_, handlers = handlers_](DepthFrame frame) {
        std::function<void(DepthFrame)> deliver;
        {
            const std::lock_guard lock(*mutex);
            deliver = handlers->frame;
        }
        if (deliver) {
            deliver(std::move(frame));
        }
    };
    const auto failureHandler = [mutex = mutex_, handlers = handlers_](std::string description) {
        std::function<void(std::string)> report;
        {
            const std::lock_guard lock(*mutex);
            report = handlers->error;
        }
        if (report) {
            report(std::move(description));
        }
    };
    auto started = camera_->startDepthStream(DepthCameraStreamHandlers{frameHandler, failureHandler});
    if (!started) {
        // A failed start returns its reason instead of calling the failure handler, so it is
        // passed on here, on the caller's thread.
        failureHandler(std::move(started.error()));
    }
}

void OpenNI2DepthFrameSource::pause() {
    camera_->stop();
}

OpenNI2DepthServices makeDepthCameraServices(std::shared_ptr<DepthCameraDevice> device) {
    OpenNI2DepthServices services;
    services.capabilities = std::make_shared<OpenNI2CapabilitySource>(device);
    services.camera = std::make_shared<OpenNI2CameraAuthorization>(device);
    services.frames = std::make_shared<OpenNI2DepthFrameSource>(device);
    // Moved last, because the services above copy the pointer.
    services.device = std::move(device);
    return services;
}

OpenNI2DepthServices makeOpenNI2DepthServices(const std::string& choice) {
    return makeDepthCameraServices(std::make_shared<OpenNI2DepthCamera>(choice));
}

} // namespace skelda
