#pragma once

// Whether this user may use the depth camera, for the validation run: the current answer, and a
// one-shot request whose answer may arrive later on any thread. Here it follows whether this user
// may open the camera's device (DepthCameraAccess); there is no prompt, so it is never undecided.

#include <cstdint>
#include <functional>

namespace skelda {

// undecided: nobody has answered yet (a request would ask).
enum class CameraAccess : std::uint8_t { undecided, restricted, denied, authorized };

class CameraAccessSource {
public:
    virtual ~CameraAccessSource() = default;
    virtual CameraAccess access() = 0;
    // Asks (where there is someone to ask) and calls `completion` exactly once.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

} // namespace skelda
