#pragma once

// Camera permission for the validation run: a status, and a one-shot request whose answer may
// arrive later on any thread.

#include <cstdint>
#include <filesystem>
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

// Linux grants camera access through the permissions of the video device nodes, not through a
// per-application prompt: a node this user may open means authorized; nodes that exist but are
// closed to this user mean restricted (the administrator decides group membership); no node at
// all means denied. A request answers the same, from a pool thread.
class LinuxCameraAuthorization final : public CameraAuthorization {
public:
    explicit LinuxCameraAuthorization(std::filesystem::path deviceDirectory = "/dev");

    CameraAuthorizationStatus authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;

private:
    std::filesystem::path deviceDirectory_;
};

} // namespace skelda
