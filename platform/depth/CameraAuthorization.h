#pragma once

// Camera permission for the validation run: a status, and a one-shot request whose answer may
// arrive later on any thread. On Linux it follows whether this user may open the depth camera
// (OpenNI2CameraAuthorization).

#include <cstdint>
#include <functional>

namespace skelda {

enum class CameraAuthorizationStatus : std::uint8_t { notDetermined, restricted, denied, authorized };

class CameraAuthorization {
public:
    virtual ~CameraAuthorization() = default;
    virtual CameraAuthorizationStatus authorizationStatus() = 0;
    // Asks the user (where the platform has a prompt) and calls `completion` exactly once.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

} // namespace skelda
