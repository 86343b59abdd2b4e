#pragma once

// The depth frame source a validation run drives: run with a configuration, pause, and frames,
// errors and interruptions delivered from the source's own thread. Here it is a depth camera's
// stream (DepthCameraFrameSource).

#include "platform/depth/DepthPixelBuffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skelda {

struct CameraTrackingState {
    // `unsupported`: the device has no world tracking at all (a depth camera without pose).
    enum class Kind : std::uint8_t { notAvailable, limited, normal, unsupported };
    // Why tracking is limited; meaningful only for Kind::limited.
    enum class LimitedReason : std::uint8_t {
        initializing,
        excessiveMotion,
        insufficientFeatures,
        relocalizing,
        other
    };

    Kind kind = Kind::notAvailable;
    LimitedReason reason = LimitedReason::other;

    bool operator==(const CameraTrackingState&) const = default;
};

// One camera frame as the measurement step needs it. The depth maps are shared, read-only.
struct DepthFrame {
    double timestamp = 0;                     // frame clock, seconds
    std::array<float, 3> cameraTranslation{}; // translation column of the camera transform, metres
    CameraTrackingState trackingState;
    std::shared_ptr<const DepthPixelBuffer> smoothedSceneDepth; // may be null
    std::shared_ptr<const DepthPixelBuffer> sceneDepth;         // may be null
};

enum class DepthFrameSemantics : std::uint8_t { sceneDepth, smoothedSceneDepth };

// What one run asks of the source: the kind of depth map (a source that has only one delivers that).
struct DepthRunConfiguration {
    DepthFrameSemantics frameSemantics = DepthFrameSemantics::sceneDepth;

    bool operator==(const DepthRunConfiguration&) const = default;
};

// Installed by the source's owner; each may be called on any thread, never concurrently with
// itself for one source.
struct DepthFrameSourceHandlers {
    std::function<void(DepthFrame)> frame;
    std::function<void(std::string description)> error;
    std::function<void()> interruption;
};

class DepthFrameSource {
public:
    virtual ~DepthFrameSource() = default;

    // Replaces the handlers; an empty set stops all delivery.
    virtual void setHandlers(DepthFrameSourceHandlers handlers) = 0;
    // Starts (or restarts) delivery with this configuration.
    virtual void run(const DepthRunConfiguration& configuration) = 0;
    // No frames until the next run. Harmless when not running.
    virtual void pause() = 0;
};

} // namespace skelda
