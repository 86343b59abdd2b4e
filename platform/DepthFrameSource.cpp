/*
 * Answers a run by reporting that there is no depth camera.
 */
#include "platform/DepthFrameSource.h"

#include <utility>

namespace skelda {

void DesktopDepthFrameSource::setHandlers(DepthFrameSourceHandlers handlers) {
    const std::lock_guard lock(mutex_);
    handlers_ = std::move(handlers);
}

void DesktopDepthFrameSource::run(const DepthRunConfiguration&) {
    std::function<void(std::string)> error;
    {
        // Copied under the lock but called after its release, so the handler may itself call
        // setHandlers without deadlock.
        const std::lock_guard lock(mutex_);
        error = handlers_.error;
    }
    if (error) {
        error(noDepthCameraDescription);
    }
}

} // namespace skelda
