/*
 * Scans a device directory for video nodes and derives the camera status from their permissions.
 * The direct status call and the pool-thread request run the same scan. No result is kept, so a
 * newly plugged camera counts at the next call.
 */
#include "platform/CameraAuthorization.h"

#include <QThreadPool>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace skelda {
namespace {

// "video" followed by one or more digits: the V4L2 capture nodes.
bool isVideoNodeName(const std::string& name) {
    constexpr std::string_view prefix = "video";
    // At least one digit must follow the prefix: "video" fails here, "video0" passes, and
    // "video0a" fails in the loop.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

CameraAuthorizationStatus statusOfVideoNodes(const std::filesystem::path& deviceDirectory) {
    std::error_code error;
    std::filesystem::directory_iterator it(deviceDirectory, error);
    bool anyNode = false;
    // A directory that cannot be opened skips the loop and ends as denied; an error midway leaves
    // the verdict to the nodes already seen.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (!isVideoNodeName(it->path().filename().string())) {
            continue;
        }
        anyNode = true;
        // One usable node decides: with video0 closed and video1 open, the answer is authorized.
        if (::access(it->path().c_str(), R_OK | W_OK) == 0) {
            return CameraAuthorizationStatus::authorized;
        }
    }
    return anyNode ? CameraAuthorizationStatus::restricted : CameraAuthorizationStatus::denied;
}

} // namespace

LinuxCameraAuthorization::LinuxCameraAuthorization(std::filesystem::path deviceDirectory)
    : deviceDirectory_(std::move(deviceDirectory)) {}

CameraAuthorizationStatus LinuxCameraAuthorization::authorizationStatus() {
    return statusOfVideoNodes(deviceDirectory_);
}

void LinuxCameraAuthorization::requestAccess(std::function<void(bool granted)> completion) {
    // The pool thread owns what it reads, so it may outlive this object.
    QThreadPool::globalInstance()->start([directory = deviceDirectory_, completion = std::move(completion)] {
        completion(statusOfVideoNodes(directory) == CameraAuthorizationStatus::authorized);
    });
}

} // namespace skelda
