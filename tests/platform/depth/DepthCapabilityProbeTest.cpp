/*
 * Checks how the probe turns the four yes/no answers of a capability source into an availability
 * report, and how that report becomes the flags kept in a diagnostic. Fake sources go through the
 * probe in a table, hand-built reports cover what the probe itself does not return, and the call
 * without a source is checked against this desktop. The last test pins the text form of the
 * availability values, which is parsed back by exact match.
 */
#include "platform/depth/DepthCapabilityProbe.h"

#include "tests/support/FakeDepthDevice.h"

#include <gtest/gtest.h>

namespace skelda {
namespace {

using testing::FakeCapabilitySource;
constexpr auto A = CapabilityAvailability::available;
constexpr auto U = CapabilityAvailability::unavailable;

const char* const fixedReason = "Depth cameras deliver derived depth, not the raw per-zone photon timing "
                                "histograms required by this NLOS pipeline.";

TEST(DepthCapabilityProbeTest, MapsEachQueryIndependently) {
    struct Row {
        const char* name;
        FakeCapabilitySource source;
        CapabilityAvailability sceneDepth, smoothed, mesh, worldPose;
        VisibleDepthCapabilityFlags flags;
    };
    // The source answers come in the order world tracking, scene depth, smoothed depth, mesh, and
    // the flags follow that order, but the report columns put world pose last. So {true, false,
    // false, false} gives U, U, U, A.
    const Row rows[] = {
        {"LiDAR device", {true, true, true, true}, A, A, A, A, {true, true, true, true, false}},
        {"world tracking without depth sensor",
         {true, false, false, false},
         U,
         U,
         U,
         A,
         {true, false, false, false, false}},
        {"scene depth without smoothing",
         {true, true, false, false},
         A,
         U,
         U,
         A,
         {true, true, false, false, false}},
        {"mesh only", {false, false, false, true}, U, U, A, U, {false, false, false, true, false}},
        {"nothing", {false, false, false, false}, U, U, U, U, {}},
    };
    for (const auto& row : rows) {
        const auto report = DepthCapabilityProbe::probe(row.source);
        EXPECT_EQ(report,
                  (CapabilityReport{row.sceneDepth, row.smoothed, row.mesh, row.worldPose, U, fixedReason}))
            << row.name;
        EXPECT_EQ(report.visibleDepthDiagnosticFlags(), row.flags) << row.name;
    }
}

TEST(DepthCapabilityProbeTest, RawPhotonHistogramsAreNeverAvailable) {
    // Even a report claiming histograms yields a false flag.
    const CapabilityReport claimed{A, A, A, A, A, "claimed"};
    EXPECT_FALSE(claimed.visibleDepthDiagnosticFlags().rawPhotonHistograms);
    EXPECT_NE(claimed, (CapabilityReport{A, A, A, A, A, "claimed."})) << "reason compared exactly";

    // This desktop has no augmented-reality depth: every row unavailable, every flag false.
    const auto desktop = DepthCapabilityProbe::probe();
    EXPECT_EQ(desktop, (CapabilityReport{U, U, U, U, U, fixedReason}));
    EXPECT_EQ(desktop.visibleDepthDiagnosticFlags(), VisibleDepthCapabilityFlags{});
}

TEST(CapabilityAvailabilityTest, RawValuesAreExact) {
    EXPECT_EQ(wireValue(A), "available");
    EXPECT_EQ(wireValue(U), "unavailable");
    EXPECT_EQ(capabilityAvailabilityFromWire("available"), A);
    EXPECT_EQ(capabilityAvailabilityFromWire("unavailable"), U);
    // Parsing neither trims nor ignores case, and an unknown text gives no value instead of
    // falling back to unavailable.
    for (const char* bad : {"Available", "", "UNAVAILABLE", " available"}) {
        EXPECT_EQ(capabilityAvailabilityFromWire(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace skelda
