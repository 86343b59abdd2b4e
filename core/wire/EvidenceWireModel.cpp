/*
 * Holds the wire spelling of five enums and the two views a validated envelope offers for display.
 * Each enum has one constexpr table that serves both directions, wireValue for writing and the
 * FromWire functions for reading, so the two cannot drift apart. TrackStreamGuard calls
 * visibleTracks and watermark when it fills a frame.
 */
#include "core/wire/EvidenceWireModel.h"

#include "core/wire/WireTable.h"

namespace skelda {
namespace {

constexpr auto sourceTable = makeWireTable<NLOSSource>({
    {NLOSSource::live, "live"},
    {NLOSSource::replay, "replay"},
    {NLOSSource::synthetic, "synthetic"},
});
// l3_corroborated has a spelling here although checkEnvelope refuses that level, so such an
// envelope can be decoded and then rejected with invalidField for evidenceLevel.
constexpr auto levelTable = makeWireTable<EvidenceLevel>({
    {EvidenceLevel::l0Synthetic, "l0_synthetic"},
    {EvidenceLevel::l1Measured, "l1_measured"},
    {EvidenceLevel::l2Calibrated, "l2_calibrated"},
    {EvidenceLevel::l3Corroborated, "l3_corroborated"},
});
// "replay" is also a source and a transport. Each enum has its own table, so the shared spelling
// is not ambiguous.
constexpr auto transientTable = makeWireTable<TransientKind>({
    {TransientKind::rawHistogram, "raw_histogram"},
    {TransientKind::compactNormalizedHistogram, "compact_normalized_histogram"},
    {TransientKind::depthOnly, "depth_only"},
    {TransientKind::replay, "replay"},
});
constexpr auto transportTable = makeWireTable<NLOSTransport>({
    {NLOSTransport::usbSerial, "usb_serial"},
    {NLOSTransport::skeldaServer, "skelda_server"},
    {NLOSTransport::replay, "replay"},
});
constexpr auto stateTable = makeWireTable<NLOSTrackState>({
    {NLOSTrackState::tracking, "tracking"},
    {NLOSTrackState::degraded, "degraded"},
    {NLOSTrackState::unknown, "unknown"},
});
// A text or enumerator listed twice would make one direction ambiguous; this stops the build
// instead.
static_assert(sourceTable.isOneToOne() && levelTable.isOneToOne() && transientTable.isOneToOne() &&
              transportTable.isOneToOne() && stateTable.isOneToOne());

} // namespace

std::string_view wireValue(NLOSSource value) noexcept {
    return sourceTable.wireValue(value);
}
std::string_view wireValue(EvidenceLevel value) noexcept {
    return levelTable.wireValue(value);
}
std::string_view wireValue(TransientKind value) noexcept {
    return transientTable.wireValue(value);
}
std::string_view wireValue(NLOSTransport value) noexcept {
    return transportTable.wireValue(value);
}
std::string_view wireValue(NLOSTrackState value) noexcept {
    return stateTable.wireValue(value);
}

std::optional<NLOSSource> nlosSourceFromWire(std::string_view text) noexcept {
    return sourceTable.fromWire(text);
}
std::optional<EvidenceLevel> evidenceLevelFromWire(std::string_view text) noexcept {
    return levelTable.fromWire(text);
}
std::optional<TransientKind> transientKindFromWire(std::string_view text) noexcept {
    return transientTable.fromWire(text);
}
std::optional<NLOSTransport> nlosTransportFromWire(std::string_view text) noexcept {
    return transportTable.fromWire(text);
}
std::optional<NLOSTrackState> nlosTrackStateFromWire(std::string_view text) noexcept {
    return stateTable.fromWire(text);
}

// Returns copies in envelope order, so the result does not depend on the envelope's lifetime.
// Tracks in the states tracking, unknown and degraded yield two entries, the first and the third.
// If all are unknown the result is empty, and accept still produces a frame.
std::vector<NLOSTrack> ValidatedTrackEnvelope::visibleTracks() const {
    std::vector<NLOSTrack> visible;
    // Room for every track is taken up front, so push_back never has to reallocate.
    visible.reserve(value_.tracks.size());
    for (const auto& track : value_.tracks) {
        if (track.state != NLOSTrackState::unknown) {
            visible.push_back(track);
        }
    }
    return visible;
}

// The label depends on the source alone, not on evidence level or transport. Live frames carry
// none, which lets a reader of the frame tell measured data from replayed or synthetic data.
std::optional<std::string> ValidatedTrackEnvelope::watermark() const {
    switch (value_.source) {
    case NLOSSource::live:
        return std::nullopt;
    case NLOSSource::replay:
        return std::string("REPLAY");
    case NLOSSource::synthetic:
        return std::string("SYNTHETIC");
    }
    return std::nullopt;
}

} // namespace skelda
