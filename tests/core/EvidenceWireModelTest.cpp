/*
 * Checks that five enumerations survive a trip to their wire text and back, and that near misses
 * are rejected. Enumerators go through wireValue and return through the matching FromWire
 * function, whose result is an empty optional when the text is unknown. The last test covers two
 * other uses of the values: ordering evidence levels and storing transports in a hash set.
 */
#include "core/EvidenceWireModel.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace skelda {
namespace {

TEST(EvidenceWireModelTest, WireValuesRoundTripExactly) {
    for (auto s : {NLOSSource::live, NLOSSource::replay, NLOSSource::synthetic}) {
        EXPECT_EQ(nlosSourceFromWire(wireValue(s)), s);
    }
    for (auto l : {EvidenceLevel::l0Synthetic, EvidenceLevel::l1Measured, EvidenceLevel::l2Calibrated,
                   EvidenceLevel::l3Corroborated}) {
        EXPECT_EQ(evidenceLevelFromWire(wireValue(l)), l);
    }
    for (auto k : {TransientKind::rawHistogram, TransientKind::compactNormalizedHistogram,
                   TransientKind::depthOnly, TransientKind::replay}) {
        EXPECT_EQ(transientKindFromWire(wireValue(k)), k);
    }
    for (auto t : {NLOSTransport::usbSerial, NLOSTransport::skeldaServer, NLOSTransport::replay}) {
        EXPECT_EQ(nlosTransportFromWire(wireValue(t)), t);
    }
    for (auto s : {NLOSTrackState::tracking, NLOSTrackState::degraded, NLOSTrackState::unknown}) {
        EXPECT_EQ(nlosTrackStateFromWire(wireValue(s)), s);
    }
    // The loops would still pass if both directions changed a text together, so two literal
    // strings are pinned here.
    EXPECT_EQ(wireValue(EvidenceLevel::l2Calibrated), "l2_calibrated");
    EXPECT_EQ(nlosTransportFromWire("skelda_server"), NLOSTransport::skeldaServer);
}

TEST(EvidenceWireModelTest, NearMissesAreNoValue) {
    // Matching does not fold case, trim spaces or accept a prefix such as "skelda".
    for (const char* text :
         {"Skelda_server", "SKELDA_SERVER", " skelda_server", "skelda_server ", "", "skelda"}) {
        EXPECT_FALSE(nlosTransportFromWire(text).has_value()) << '"' << text << '"';
    }
    EXPECT_FALSE(nlosSourceFromWire("Live").has_value());
}

TEST(EvidenceWireModelTest, EvidenceLevelIsOrderedAndEnumerationsHash) {
    EXPECT_LT(EvidenceLevel::l0Synthetic, EvidenceLevel::l1Measured);
    EXPECT_LT(EvidenceLevel::l1Measured, EvidenceLevel::l2Calibrated);
    EXPECT_LT(EvidenceLevel::l2Calibrated, EvidenceLevel::l3Corroborated);
    // The repeated replay collapses, so three entries leave two keys.
    std::unordered_set<NLOSTransport> seen{NLOSTransport::replay, NLOSTransport::replay,
                                           NLOSTransport::usbSerial};
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
} // namespace skelda
