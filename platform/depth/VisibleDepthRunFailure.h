#pragma once

// Why a visible depth validation run failed: the case and its parameter (the camera driver's own
// description of a cameraFailed). The session reports it typed; the fixed English (fixedText) is
// the session's status line, the diagnostic's failureReason and depth-check's words, so files and
// peers keep reading the texts they always have; the screen words it in its own table. A plain
// value; the default one is no failure.

#include <QObject>
#include <cstdint>
#include <string>

namespace skelda {

class VisibleDepthRunFailure {
    Q_GADGET
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(skelda::VisibleDepthRunFailure::Kind kind READ kind CONSTANT)

public:
    enum class Kind : std::uint8_t {
        none,
        noDepthCamera,      // no camera that delivers depth, or none that runs without a pose
        accessRestricted,   // the camera's device is closed to this user by policy
        accessUnavailable,  // access was refused without asking (no udev rules)
        accessDeclined,     // access was asked for and refused
        framesEmpty,        // a phase ended with too few frames or no depth coverage
        frameStreamStopped, // the frames stopped more than 2 s before a phase ended
        cameraFailed,       // the camera reported a failure: driverDescription()
        interrupted,        // the camera's stream was interrupted
    };
    Q_ENUM(Kind)

    VisibleDepthRunFailure() = default;
    explicit VisibleDepthRunFailure(Kind kind) : kind_(kind) {}
    static VisibleDepthRunFailure cameraFailed(std::string driverDescription) {
        VisibleDepthRunFailure failure(Kind::cameraFailed);
        failure.driverDescription_ = std::move(driverDescription);
        return failure;
    }

    bool present() const noexcept { return kind_ != Kind::none; }
    Kind kind() const noexcept { return kind_; }
    // The driver's words of a cameraFailed; empty for every other case.
    const std::string& driverDescription() const noexcept { return driverDescription_; }

    // "No depth camera found. …", "Depth camera validation stopped: " and the driver's words, …;
    // empty for none.
    std::string fixedText() const;
    // The case's name as the tools report it, e.g. "frameStreamStopped"; "none" for none.
    const char* caseName() const noexcept;

    bool operator==(const VisibleDepthRunFailure&) const = default;

private:
    Kind kind_ = Kind::none;
    std::string driverDescription_;
};

} // namespace skelda
