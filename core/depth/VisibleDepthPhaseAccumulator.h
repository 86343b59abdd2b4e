#pragma once

// Running totals of one validation phase. A run keeps no per-frame samples: every frame is folded
// into the accumulator of its phase, clamped first so every total and every average stays finite.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skelda {

enum class VisibleDepthPhase : std::uint8_t { calibration, wallScan };

// "calibration", "wall_scan".
std::string_view wireValue(VisibleDepthPhase phase) noexcept;
std::optional<VisibleDepthPhase> visibleDepthPhaseFromWire(std::string_view text) noexcept;

// Averages of one phase, as the diagnostic carries them. Memberwise: no checks, no rounding.
struct VisibleDepthPhaseSummary {
    VisibleDepthPhase phase = VisibleDepthPhase::calibration;
    std::int64_t plannedDurationSeconds = 0;
    double observedDurationSeconds = 0;
    std::int64_t frameCount = 0;
    double averageFPS = 0;
    double averageDepthCoverage = 0;
    double averageMovementMetersPerSecond = 0;
    std::string finalTrackingState;
    std::string peakThermalState;

    bool operator==(const VisibleDepthPhaseSummary&) const = default;
};

class VisibleDepthPhaseAccumulator {
public:
    static constexpr double maximumFPS = 240;
    static constexpr double maximumDepthCoverage = 1;
    static constexpr double maximumMovementMetersPerSecond = 20;
    static constexpr std::size_t maximumTrackingStateCharacters = 48;
    static constexpr std::size_t maximumThermalStateCharacters = 16;

    VisibleDepthPhaseAccumulator(VisibleDepthPhase phase, std::int64_t plannedDurationSeconds)
        : phase_(phase), plannedDurationSeconds_(plannedDurationSeconds) {}

    // Folds one frame's measurements in. A sample with a non-finite timestamp is dropped whole.
    void add(double timestamp, double fps, double depthCoverage, double movementMetersPerSecond,
             std::string_view trackingState, std::string_view thermalState);

    VisibleDepthPhaseSummary summary() const;

    // 1 nominal, 2 fair, 3 serious, 4 critical; 0 for any other text, "unknown" included.
    static int thermalRank(std::string_view label) noexcept;

    VisibleDepthPhase phase() const noexcept { return phase_; }
    std::int64_t plannedDurationSeconds() const noexcept { return plannedDurationSeconds_; }
    std::optional<double> firstTimestamp() const noexcept { return firstTimestamp_; }
    std::optional<double> lastTimestamp() const noexcept { return lastTimestamp_; }
    std::int64_t frameCount() const noexcept { return frameCount_; }
    double fpsTotal() const noexcept { return fpsTotal_; }
    double coverageTotal() const noexcept { return coverageTotal_; }
    double movementTotal() const noexcept { return movementTotal_; }
    const std::string& finalTrackingState() const noexcept { return finalTrackingState_; }
    const std::string& peakThermalState() const noexcept { return peakThermalState_; }

    bool operator==(const VisibleDepthPhaseAccumulator&) const = default;

private:
    VisibleDepthPhase phase_;
    std::int64_t plannedDurationSeconds_;
    std::optional<double> firstTimestamp_;
    std::optional<double> lastTimestamp_;
    std::int64_t frameCount_ = 0;
    double fpsTotal_ = 0;
    double coverageTotal_ = 0;
    double movementTotal_ = 0;
    std::string finalTrackingState_ = "unavailable";
    std::string peakThermalState_ = "unknown";
};

} // namespace skelda
