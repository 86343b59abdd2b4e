/*
 * Folds each frame into clamped running totals, from which summary() derives the averages of a
 * phase. add() also tracks the first and latest timestamps, the latest tracking state and the
 * highest-ranked thermal state. summary() changes nothing, so it can be taken at any point, even
 * before the first frame. A single table maps phases to their wire texts in both directions.
 */
#include "core/depth/VisibleDepthPhaseAccumulator.h"

#include "core/depth/UserPerceivedCharacters.h"
#include "core/wire/WireTable.h"

#include <cmath>

namespace skelda {
namespace {

constexpr auto phaseTable = makeWireTable<VisibleDepthPhase>({
    {VisibleDepthPhase::calibration, "calibration"},
    {VisibleDepthPhase::wallScan, "wall_scan"},
});
static_assert(phaseTable.isOneToOne());

// Non-finite input counts as 0, infinity included, because one NaN in a total would never leave
// it. With a bound of 240, 300 becomes 240 and -5 becomes 0.
double clamped(double value, double upperBound) {
    if (!std::isfinite(value)) {
        return 0;
    }
    if (value > upperBound) {
        return upperBound;
    }
    if (value < 0) {
        return 0;
    }
    return value;
}

} // namespace

std::string_view wireValue(VisibleDepthPhase phase) noexcept {
    return phaseTable.wireValue(phase);
}

std::optional<VisibleDepthPhase> visibleDepthPhaseFromWire(std::string_view text) noexcept {
    return phaseTable.fromWire(text);
}

void VisibleDepthPhaseAccumulator::add(double timestamp, double fps, double depthCoverage,
                                       double movementMetersPerSecond, std::string_view trackingState,
                                       std::string_view thermalState) {
    // Tested before any state changes, so a dropped sample does not raise the divisor of the
    // averages either.
    if (!std::isfinite(timestamp)) {
        return;
    }
    if (!firstTimestamp_) {
        firstTimestamp_ = timestamp;
    }
    lastTimestamp_ = timestamp;
    frameCount_ += 1;
    fpsTotal_ += clamped(fps, maximumFPS);
    coverageTotal_ += clamped(depthCoverage, maximumDepthCoverage);
    movementTotal_ += clamped(movementMetersPerSecond, maximumMovementMetersPerSecond);
    if (trackingState != finalTrackingState_) {
        finalTrackingState_ = prefixOfUserPerceivedCharacters(trackingState, maximumTrackingStateCharacters);
    }
    // Every ranked label is short ASCII, so the truncation never changes the rank.
    if (thermalRank(peakThermalState_) < thermalRank(thermalState)) {
        // An unranked label has rank 0, so it cannot even replace the initial "unknown".
        peakThermalState_ = prefixOfUserPerceivedCharacters(thermalState, maximumThermalStateCharacters);
    }
}

VisibleDepthPhaseSummary VisibleDepthPhaseAccumulator::summary() const {
    double observed = lastTimestamp_.value_or(0);
    if (firstTimestamp_) {
        observed -= *firstTimestamp_;
    }
    // Timestamps that run backwards, say 10 then 8, give 0 instead of -2; the negated test would
    // catch NaN too.
    if (!(observed >= 0)) {
        observed = 0;
    }
    // With no frames the divisor is 1, so the averages are 0 instead of the NaN of 0/0.
    const double divisor = frameCount_ > 1 ? static_cast<double>(frameCount_) : 1;
    return VisibleDepthPhaseSummary{
        .phase = phase_,
        .plannedDurationSeconds = plannedDurationSeconds_,
        .observedDurationSeconds = observed,
        .frameCount = frameCount_,
        .averageFPS = fpsTotal_ / divisor,
        .averageDepthCoverage = coverageTotal_ / divisor,
        .averageMovementMetersPerSecond = movementTotal_ / divisor,
        .finalTrackingState = finalTrackingState_,
        .peakThermalState = peakThermalState_,
    };
}

int VisibleDepthPhaseAccumulator::thermalRank(std::string_view label) noexcept {
    if (label == "nominal") {
        return 1;
    }
    if (label == "fair") {
        return 2;
    }
    if (label == "serious") {
        return 3;
    }
    if (label == "critical") {
        return 4;
    }
    return 0;
}

} // namespace skelda
