/*
 * Answers a validation run's questions about one depth camera and passes on its frames. The
 * capability, access and frame objects share one device, so opening it for the access check also
 * serves the stream that follows. Driver callbacks hold the mutex and the handler record
 * themselves and do not refer to the frame source.
 */
#include "platform/depth/DepthCameraServices.h"

#include <QThreadPool>
#include <utility>

namespace skelda {

bool DepthCameraCapabilitySource::supportsSceneDepth() const {
    const Expected<bool, DepthCameraOpenError> depth = camera_->hasDepthSensor();
    return depth ? *depth : depth.error().failure == DepthCameraOpenFailure::unopenable;
}

std::string DepthCameraCapabilitySource::depthDeviceName() const {
    const std::optional<DepthCameraDescription> description = camera_->locate();
    // A camera that is not located is not asked about its sensors, a question that may open the
    // device.
    return description && supportsSceneDepth() ? description->name : std::string();
}

CameraAccess DepthCameraAccess::access() {
    if (!camera_->needsDevicePermission()) {
        return CameraAccess::authorized;
    }
    return camera_->open() ? CameraAccess::authorized : CameraAccess::denied;
}

void DepthCameraAccess::requestAccess(std::function<void(bool granted)> completion) {
    // The task takes its own share of the camera and does not capture this object, which may be
    // gone before the answer comes.
    QThreadPool::globalInstance()->start([camera = camera_, completion = std::move(completion)] {
        DepthCameraAccess authorization(camera);
        completion(authorization.access() == CameraAccess::authorized);
    });
}

DepthCameraFrameSource::~DepthCameraFrameSource() {
    camera_->stop();
}

void DepthCameraFrameSource::setHandlers(DepthFrameSourceHandlers handlers) {
    const std::lock_guard lock(*mutex_);
    *handlers_ = std::move(handlers);
}

DepthFrameSourceHandlers DepthCameraFrameSource::handlers() {
    const std::lock_guard lock(*mutex_);
    return *handlers_;
}

void DepthCameraFrameSource::run(const DepthRunConfiguration&) {
    const auto frameHandler = [mutex = mutex_, handlers = handlers_](DepthFrame frame) {
        std::function<void(DepthFrame)> deliver;
        {
            const std::lock_guard lock(*mutex);
            // Copied under the lock but called outside it, so a handler may itself call
            // setHandlers without deadlock. A call already copied can still reach the old handler
            // after a replacement.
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
        // A failed start is reported on the caller's thread, before run returns.
        failureHandler(std::move(started.error()));
    }
}

void DepthCameraFrameSource::pause() {
    camera_->stop();
}

DepthServices makeDepthCameraServices(std::shared_ptr<DepthCameraDevice> device) {
    DepthServices services;
    services.capabilities = std::make_shared<DepthCameraCapabilitySource>(device);
    services.access = std::make_shared<DepthCameraAccess>(device);
    services.frames = std::make_shared<DepthCameraFrameSource>(device);
    // Moved last, because the three services above copy the pointer.
    services.device = std::move(device);
    return services;
}

} // namespace skelda
