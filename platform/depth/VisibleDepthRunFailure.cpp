/*
 * Maps a run failure to text through two separate switches, one giving an English sentence and the
 * other a fixed identifier. Neither switch has a default label, so a compiler that warns about
 * unhandled enumerators can point out a kind that was added without its text.
 */
#include "platform/depth/VisibleDepthRunFailure.h"

#include "platform/system/PlatformWords.h"

namespace skelda {

std::string VisibleDepthRunFailure::fixedText() const {
    switch (kind_) {
    case Kind::none:
        return {};
    case Kind::noDepthCamera:
        return PlatformWords::noDepthCamera;
    case Kind::accessRestricted:
        return PlatformWords::cameraAccessRestricted;
    case Kind::accessUnavailable:
        return PlatformWords::cameraAccessUnavailable;
    case Kind::accessDeclined:
        return PlatformWords::cameraAccessDeclined;
    case Kind::framesEmpty:
        return "Visible depth frames were unavailable or empty. Face a matte surface one to two metres away "
               "and retry.";
    case Kind::frameStreamStopped:
        return PlatformWords::frameStreamStopped;
    // The only text that depends on the instance; with an empty driver description just the prefix
    // remains.
    case Kind::cameraFailed:
        return PlatformWords::depthCameraFailurePrefix + driverDescription_;
    case Kind::interrupted:
        return PlatformWords::depthCameraInterrupted;
    }
    // Reached only if kind_ holds a value outside the enumerators; it then reads like none.
    return {};
}

// Returns string literals, so the pointer is never null and stays valid after the failure object
// is gone.
const char* VisibleDepthRunFailure::caseName() const noexcept {
    switch (kind_) {
    case Kind::none:
        return "none";
    case Kind::noDepthCamera:
        return "noDepthCamera";
    case Kind::accessRestricted:
        return "accessRestricted";
    case Kind::accessUnavailable:
        return "accessUnavailable";
    case Kind::accessDeclined:
        return "accessDeclined";
    case Kind::framesEmpty:
        return "framesEmpty";
    case Kind::frameStreamStopped:
        return "frameStreamStopped";
    case Kind::cameraFailed:
        return "cameraFailed";
    case Kind::interrupted:
        return "interrupted";
    }
    return "none";
}

} // namespace skelda
