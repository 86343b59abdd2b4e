#pragma once

// The per-frame measurements of a validation run and the live values the panel shows.

#include "platform/depth/DepthFrameSource.h"
#include "platform/depth/ThermalStateSource.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace skelda {

struct VisibleDepthLiveMetrics {
    double fps = 0;           // latest frame, 0..240
    double depthCoverage = 0; // latest frame, 0..1
    std::string trackingState = "unavailable";
    double movementMetersPerSecond = 0; // between the two latest frames, not clamped
    std::string thermalState = "unknown";
    std::int64_t phaseSecondsRemaining = 15; // written only by the phase clock

    // The values at the start of a phase.
    static VisibleDepthLiveMetrics initial(std::int64_t phaseSecondsRemaining);

    bool operator==(const VisibleDepthLiveMetrics&) const = default;
};

// Fraction of the pixels on every eighth row and column (from row 0, column 0) that hold a finite
// depth above zero, read as metres: 32-bit float metres, or a depth camera's 16-bit millimetres or
// hundreds of micrometres. 0 without a map, for any other format, without a base address, or when
// the rows are narrower than the width. Reads under the buffer's read lock.
double measureDepthCoverage(const DepthPixelBuffer* depthMap);

// "unavailable" (no world tracking at all), "normal", "not_available", "limited_initializing",
// "limited_excessive_motion", "limited_insufficient_features", "limited_relocalizing", "limited_unknown".
std::string_view trackingStateLabel(const CameraTrackingState& trackingState) noexcept;

// "nominal", "fair", "serious", "critical", "unknown".
std::string_view thermalStateLabel(ThermalState thermalState) noexcept;

} // namespace skelda
