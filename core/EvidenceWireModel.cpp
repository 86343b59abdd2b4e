/*
 * Translates five enum types to and from their wire text, and derives a filtered track list and a
 * label from a validated envelope. Each enum has a single table that serves both directions: the
 * wireValue overloads search it by enumerator and the FromWire functions search it by text, so the
 * two directions cannot drift apart. The two ValidatedTrackEnvelope methods only read the held
 * envelope and return new values.
 */
#include "core/EvidenceWireModel.h"

#include <array>
#include <utility>

namespace skelda {
namespace {

template <class E, std::size_t N> using WireTable = std::array<std::pair<E, std::string_view>, N>;

constexpr WireTable<NLOSSource, 3> sourceTable{{
    {NLOSSource::live, "live"},
    {NLOSSource::replay, "replay"},
    {NLOSSource::synthetic, "synthetic"},
}};
constexpr WireTable<EvidenceLevel, 4> levelTable{{
    {EvidenceLevel::l0Synthetic, "l0_synthetic"},
    {EvidenceLevel::l1Measured, "l1_measured"},
    {EvidenceLevel::l2Calibrated, "l2_calibrated"},
    {EvidenceLevel::l3Corroborated, "l3_corroborated"},
}};
constexpr WireTable<TransientKind, 4> transientTable{{
    {TransientKind::rawHistogram, "raw_histogram"},
    {TransientKind::compactNormalizedHistogram, "compact_normalized_histogram"},
    {TransientKind::depthOnly, "depth_only"},
    {TransientKind::replay, "replay"},
}};
constexpr WireTable<NLOSTransport, 3> transportTable{{
    {NLOSTransport::usbSerial, "usb_serial"},
    {NLOSTransport::skeldaServer, "skelda_server"},
    {NLOSTransport::replay, "replay"},
}};
constexpr WireTable<NLOSTrackState, 3> stateTable{{
    {NLOSTrackState::tracking, "tracking"},
    {NLOSTrackState::degraded, "degraded"},
    {NLOSTrackState::unknown, "unknown"},
}};

// Linear search from enumerator to text. A value that is not in the table gives an empty view
// rather than an error, so a caller has to read empty as "no match". The views point at string
// literals and stay valid for the whole run.
template <class E, std::size_t N>
constexpr std::string_view lookupWire(const WireTable<E, N>& table, E value) noexcept {
    for (const auto& [e, text] : table) {
        if (e == value) {
            return text;
        }
    }
    return {};
}

// Matching is exact and case-sensitive: "live" gives NLOSSource::live, while "Live" gives nullopt.
// The enum type of the table keeps equal spellings apart, since "replay" occurs in three of them.
template <class E, std::size_t N>
constexpr std::optional<E> lookupCase(const WireTable<E, N>& table, std::string_view text) noexcept {
    for (const auto& [e, wire] : table) {
        if (wire == text) {
            return e;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view wireValue(NLOSSource value) noexcept {
    return lookupWire(sourceTable, value);
}
std::string_view wireValue(EvidenceLevel value) noexcept {
    return lookupWire(levelTable, value);
}
std::string_view wireValue(TransientKind value) noexcept {
    return lookupWire(transientTable, value);
}
std::string_view wireValue(NLOSTransport value) noexcept {
    return lookupWire(transportTable, value);
}
std::string_view wireValue(NLOSTrackState value) noexcept {
    return lookupWire(stateTable, value);
}

std::optional<NLOSSource> nlosSourceFromWire(std::string_view text) noexcept {
    return lookupCase(sourceTable, text);
}
std::optional<EvidenceLevel> evidenceLevelFromWire(std::string_view text) noexcept {
    return lookupCase(levelTable, text);
}
std::optional<TransientKind> transientKindFromWire(std::string_view text) noexcept {
    return lookupCase(transientTable, text);
}
std::optional<NLOSTransport> nlosTransportFromWire(std::string_view text) noexcept {
    return lookupCase(transportTable, text);
}
std::optional<NLOSTrackState> nlosTrackStateFromWire(std::string_view text) noexcept {
    return lookupCase(stateTable, text);
}

// Copies the tracks in their original order and drops only the unknown ones. States tracking,
// unknown, degraded therefore give two tracks. Reserving the full count up front means the vector
// never regrows.
std::vector<NLOSTrack> ValidatedTrackEnvelope::visibleTracks() const {
    std::vector<NLOSTrack> visible;
    visible.reserve(value_.tracks.size());
    for (const auto& track : value_.tracks) {
        if (track.state != NLOSTrackState::unknown) {
            visible.push_back(track);
        }
    }
    return visible;
}

std::optional<std::string> ValidatedTrackEnvelope::watermark() const {
    switch (value_.source) {
    case NLOSSource::live:
        return std::nullopt;
    case NLOSSource::replay:
        return std::string("REPLAY");
    case NLOSSource::synthetic:
        return std::string("SYNTHETIC");
    }
    // Reached only if source holds a value other than the three enumerators handled above.
    return std::nullopt;
}

} // namespace skelda
