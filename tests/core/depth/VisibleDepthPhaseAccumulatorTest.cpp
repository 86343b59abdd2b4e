/*
 * Checks how samples of one phase are gathered and turned into a VisibleDepthPhaseSummary. add()
 * rejects a sample whose timestamp is not finite; otherwise it counts the sample, clamps and sums
 * its three measurements, and updates the timestamps, the latest tracking state and the worst
 * thermal state. summary() can be called at any point and derives the averages and the observed
 * duration from those totals. Samples are taken in the order they arrive, whatever their
 * timestamps say.
 */
#include "core/depth/VisibleDepthPhaseAccumulator.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace skelda {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

VisibleDepthPhaseAccumulator calibration() {
    return VisibleDepthPhaseAccumulator(VisibleDepthPhase::calibration, 15);
}

TEST(VisibleDepthPhaseTest, RawValuesAreExact) {
    EXPECT_EQ(wireValue(VisibleDepthPhase::calibration), "calibration");
    EXPECT_EQ(wireValue(VisibleDepthPhase::wallScan), "wall_scan");
    EXPECT_EQ(visibleDepthPhaseFromWire("wall_scan"), VisibleDepthPhase::wallScan);
    EXPECT_EQ(visibleDepthPhaseFromWire("calibration"), VisibleDepthPhase::calibration);
    // The enumerator's own spelling, wallScan, is not the wire text and is refused like the other
    // near misses.
    for (const char* bad : {"wallScan", "Calibration", "", "wall_scan "}) {
        EXPECT_EQ(visibleDepthPhaseFromWire(bad), std::nullopt) << bad;
    }
}

// With no samples the averages must be plain zeros. Dividing by the zero count would give NaN,
// which the diagnostic refuses to encode. The two labels are the starting values kept until a
// sample replaces them.
TEST(VisibleDepthPhaseAccumulatorTest, EmptyAccumulatorSummarisesToZeros) {
    const VisibleDepthPhaseAccumulator wallScan(VisibleDepthPhase::wallScan, 30);
    EXPECT_EQ(wallScan.summary(), (VisibleDepthPhaseSummary{
                                      .phase = VisibleDepthPhase::wallScan,
                                      .plannedDurationSeconds = 30,
                                      .observedDurationSeconds = 0,
                                      .frameCount = 0,
                                      .averageFPS = 0,
                                      .averageDepthCoverage = 0,
                                      .averageMovementMetersPerSecond = 0,
                                      .finalTrackingState = "unavailable",
                                      .peakThermalState = "unknown",
                                  }));
    EXPECT_EQ(wallScan.firstTimestamp(), std::nullopt);
    EXPECT_EQ(wallScan.lastTimestamp(), std::nullopt);
}

TEST(VisibleDepthPhaseAccumulatorTest, AveragesOverAcceptedSamples) {
    auto acc = calibration();
    acc.add(10.0, 60, 0.5, 0.2, "normal", "nominal");
    const auto one = acc.summary();
    // A single sample has the same first and last timestamp, so its duration is 0 while its
    // averages are already valid.
    EXPECT_EQ(one.observedDurationSeconds, 0);
    EXPECT_EQ(one.frameCount, 1);
    EXPECT_EQ(one.averageFPS, 60);
    EXPECT_EQ(one.averageDepthCoverage, 0.5);
    EXPECT_EQ(one.averageMovementMetersPerSecond, 0.2);

    acc.add(12.5, 30, 1.0, 0.4, "limited_relocalizing", "fair");
    const auto two = acc.summary();
    EXPECT_EQ(two.observedDurationSeconds, 2.5);
    EXPECT_EQ(two.frameCount, 2);
    // The average is the mean of the reported rates, (60 + 30) / 2, and not the 2 frames divided
    // by the 2.5 seconds observed.
    EXPECT_EQ(two.averageFPS, 45);
    EXPECT_EQ(two.averageDepthCoverage, 0.75);
    // 0.2 + 0.4 is slightly above 0.6 in binary, so half of it is not exactly 0.3 and a comparison
    // with tolerance is needed.
    EXPECT_DOUBLE_EQ(two.averageMovementMetersPerSecond, 0.3);
    EXPECT_EQ(two.finalTrackingState, "limited_relocalizing");
    EXPECT_EQ(two.peakThermalState, "fair");
    EXPECT_EQ(acc.firstTimestamp(), 10.0);
    EXPECT_EQ(acc.lastTimestamp(), 12.5);
}

TEST(VisibleDepthPhaseAccumulatorTest, ClampsEachMeasurementBeforeSumming) {
    struct Row {
        const char* name;
        double fps, coverage, movement;
        double fpsAdded, coverageAdded, movementAdded;
    };
    // The ranges are 0 to 240 for the rate, 0 to 1 for coverage and 0 to 20 for movement. Positive
    // infinity becomes 0 and not the upper bound, so a broken reading cannot raise an average.
    const Row rows[] = {
        {"above the bounds", 300, 1.5, 25, 240, 1, 20},
        {"negative", -5, -0.1, -1, 0, 0, 0},
        {"NaN", nan, nan, nan, 0, 0, 0},
        {"infinite", inf, inf, inf, 0, 0, 0},
        {"negative infinity", -inf, -inf, -inf, 0, 0, 0},
        {"on the bounds", 240, 1, 20, 240, 1, 20},
        {"inside", 59.5, 0.25, 3.5, 59.5, 0.25, 3.5},
    };
    for (const auto& row : rows) {
        auto acc = calibration();
        acc.add(1.0, row.fps, row.coverage, row.movement, "normal", "nominal");
        // A reading replaced by 0 still adds to the divisor and lowers the average: 60 followed by
        // NaN would give 30.
        EXPECT_EQ(acc.frameCount(), 1) << row.name << ": the sample still counts";
        EXPECT_EQ(acc.fpsTotal(), row.fpsAdded) << row.name;
        EXPECT_EQ(acc.coverageTotal(), row.coverageAdded) << row.name;
        EXPECT_EQ(acc.movementTotal(), row.movementAdded) << row.name;
    }
}

TEST(VisibleDepthPhaseAccumulatorTest, NonFiniteTimestampDropsTheWholeSample) {
    for (const double t : {inf, -inf, nan}) {
        auto acc = calibration();
        // A valid sample comes first so that there is state to damage. The rejected one differs in
        // every argument, and comparing whole accumulators shows a change in any compared field.
        acc.add(1.0, 60, 0.5, 0.1, "normal", "nominal");
        const auto before = acc;
        acc.add(t, 30, 1, 1, "limited_initializing", "critical");
        EXPECT_EQ(acc, before) << t;
    }
}

TEST(VisibleDepthPhaseAccumulatorTest, PeakThermalStateFollowsTheRank) {
    struct Row {
        std::vector<std::string> labels;
        const char* peak;
    };
    // A label replaces the peak only if it ranks higher. In the first row critical (4) replaces
    // nominal (1), and the later fair (2) leaves it in place.
    const Row rows[] = {
        {{"nominal", "critical", "fair"}, "critical"},
        {{"nominal", "unknown"}, "nominal"},
        {{"unknown"}, "unknown"},
        {{"fair", "Serious", "fair"}, "fair"},          // exact, case-sensitive labels
        {{"serious", "hot", "overheating"}, "serious"}, // unranked text never replaces anything
        {{"fair", "nominal", "serious"}, "serious"},
    };
    for (const auto& row : rows) {
        auto acc = calibration();
        double t = 0;
        for (const auto& label : row.labels) {
            // The increment is evaluated before the call, so the samples arrive at 1, 2, 3 and so
            // on.
            acc.add(t += 1, 60, 0.5, 0, "normal", label);
        }
        EXPECT_EQ(acc.peakThermalState(), row.peak)
            << row.labels.size() << " labels ending " << row.labels.back();
    }
    EXPECT_EQ(VisibleDepthPhaseAccumulator::thermalRank("nominal"), 1);
    EXPECT_EQ(VisibleDepthPhaseAccumulator::thermalRank("fair"), 2);
    EXPECT_EQ(VisibleDepthPhaseAccumulator::thermalRank("serious"), 3);
    EXPECT_EQ(VisibleDepthPhaseAccumulator::thermalRank("critical"), 4);
    EXPECT_EQ(VisibleDepthPhaseAccumulator::thermalRank("unknown"), 0);
}

TEST(VisibleDepthPhaseAccumulatorTest, TrackingStateKeepsItsFirst48Characters) {
    auto acc = calibration();
    const std::string sixty(60, 'x');
    acc.add(1, 60, 0.5, 0, sixty, "nominal");
    EXPECT_EQ(acc.finalTrackingState(), std::string(48, 'x'));

    // Fifty flags of 8 bytes each; cutting to 48 characters must leave 384 bytes. A cut at 48 code
    // points would keep just 24 flags.
    std::string flags;
    for (int i = 0; i < 50; ++i) {
        flags += "\U0001F1E9\U0001F1EA";
    }
    acc.add(2, 60, 0.5, 0, flags, "nominal");
    EXPECT_EQ(acc.finalTrackingState().size(), 48u * 8u) << "48 flag emoji, none split";

    // The tracking state is the latest one, not the worst: a shorter text replaces the long one
    // completely.
    acc.add(3, 60, 0.5, 0, "normal", "nominal");
    EXPECT_EQ(acc.finalTrackingState(), "normal");
}

TEST(VisibleDepthPhaseAccumulatorTest, ObservedDurationIsNeverNegative) {
    auto acc = calibration();
    acc.add(20.0, 60, 0.5, 0, "normal", "nominal");
    // The second sample is two seconds earlier than the first. It is accepted and becomes the last
    // timestamp, and the difference of -2 is raised to 0 in the summary.
    acc.add(18.0, 60, 0.5, 0, "normal", "nominal");
    EXPECT_EQ(acc.lastTimestamp(), 18.0) << "no ordering is enforced";
    EXPECT_EQ(acc.summary().observedDurationSeconds, 0);
    EXPECT_EQ(acc.summary().frameCount, 2);
}

} // namespace
} // namespace skelda
