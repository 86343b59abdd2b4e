#include "core/wire/EvidenceWireModel.h"

#include "core/wire/WireTable.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace skelda {
namespace {

// The wire format itself, written out: a table spelling that drifts from the pipeline's would
// still round-trip, so each case is pinned to its literal text.
using AnyWireCase = std::variant<NLOSSource, EvidenceLevel, TransientKind, NLOSTransport, NLOSTrackState>;

struct WireSpelling {
    AnyWireCase value;
    std::string_view wire;
};

const WireSpelling wireSpellings[] = {
    {NLOSSource::live, "live"},
    {NLOSSource::replay, "replay"},
    {NLOSSource::synthetic, "synthetic"},
    {EvidenceLevel::l0Synthetic, "l0_synthetic"},
    {EvidenceLevel::l1Measured, "l1_measured"},
    {EvidenceLevel::l2Calibrated, "l2_calibrated"},
    {EvidenceLevel::l3Corroborated, "l3_corroborated"},
    {TransientKind::rawHistogram, "raw_histogram"},
    {TransientKind::compactNormalizedHistogram, "compact_normalized_histogram"},
    {TransientKind::depthOnly, "depth_only"},
    {TransientKind::replay, "replay"},
    {NLOSTransport::usbSerial, "usb_serial"},
    {NLOSTransport::skeldaServer, "skelda_server"},
    {NLOSTransport::replay, "replay"},
    {NLOSTrackState::tracking, "tracking"},
    {NLOSTrackState::degraded, "degraded"},
    {NLOSTrackState::unknown, "unknown"},
};

std::optional<NLOSSource> fromWireAs(NLOSSource, std::string_view text) {
    return nlosSourceFromWire(text);
}
std::optional<EvidenceLevel> fromWireAs(EvidenceLevel, std::string_view text) {
    return evidenceLevelFromWire(text);
}
std::optional<TransientKind> fromWireAs(TransientKind, std::string_view text) {
    return transientKindFromWire(text);
}
std::optional<NLOSTransport> fromWireAs(NLOSTransport, std::string_view text) {
    return nlosTransportFromWire(text);
}
std::optional<NLOSTrackState> fromWireAs(NLOSTrackState, std::string_view text) {
    return nlosTrackStateFromWire(text);
}

TEST(EvidenceWireModelTest, EveryCaseReadsAndWritesItsLiteralWireText) {
    std::map<std::size_t, std::size_t> rowsPerType;
    for (const auto& [value, wire] : wireSpellings) {
        std::visit(
            [wire](auto c) {
                EXPECT_EQ(wireValue(c), wire);
                EXPECT_EQ(fromWireAs(c, wire), c) << wire;
            },
            value);
        ++rowsPerType[value.index()];
    }
    // The cases are numbered from zero: the first number past the table's rows is no case, so a
    // case added to the code without a row here is caught.
    for (const auto& [value, wire] : wireSpellings) {
        std::visit(
            [&](auto c) {
                using E = decltype(c);
                const auto past = static_cast<E>(rowsPerType[value.index()]);
                EXPECT_EQ(wireValue(past), "") << "a case without a literal row beside " << wire;
            },
            value);
    }
}

TEST(WireTableTest, RefusesTablesThatCannotBeReadBothWays) {
    enum class Pair : std::uint8_t { a, b };
    static_assert(makeWireTable<Pair>({{Pair::a, "a"}, {Pair::b, "b"}}).isOneToOne());
    static_assert(!makeWireTable<Pair>({{Pair::a, "a"}, {Pair::b, "a"}}).isOneToOne());
    static_assert(!makeWireTable<Pair>({{Pair::a, "a"}, {Pair::a, "b"}}).isOneToOne());
    static_assert(!makeWireTable<Pair>({{Pair::a, "a"}, {Pair::b, ""}}).isOneToOne());
    constexpr auto table = makeWireTable<Pair>({{Pair::b, "b"}, {Pair::a, "a"}});
    static_assert(table.cases() == std::array{Pair::b, Pair::a});
    EXPECT_EQ(table.fromWire("a"), Pair::a);
    EXPECT_EQ(table.fromWire("A"), std::nullopt);
    EXPECT_EQ(table.wireValue(static_cast<Pair>(2)), "");
}

TEST(EvidenceWireModelTest, NearMissesAreNoValue) {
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
    std::unordered_set<NLOSTransport> seen{NLOSTransport::replay, NLOSTransport::replay,
                                           NLOSTransport::usbSerial};
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
} // namespace skelda
