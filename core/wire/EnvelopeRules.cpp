#include "core/wire/EnvelopeRules.h"

#include "core/wire/TrackEnvelopeDecoder.h"
#include "core/wire/WireFieldRules.h"
#include "core/wire/WireTextForms.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace skelda::wire {
namespace {

using Error = NLOSValidationError;
using Decoder = TrackEnvelopeDecoder;

// The ids of the tracks checked so far, as indices into the envelope's tracks: at most
// maximumTracks, so a fixed open-addressed table of twice that size never fills, needs no
// allocation and is cleared with a few stores.
class TrackIdSet {
public:
    explicit TrackIdSet(const EnvelopeView& envelope) noexcept : envelope_(envelope) { slots_.fill(empty); }

    // False when the id of track `index` was already present. Ids are bounded identifiers (1 to 64
    // bytes) by the time they are added.
    bool insert(std::size_t index) {
        const std::string_view id = envelope_.tracks[index].trackId;
        std::size_t slot = slotOf(id);
        while (slots_[slot] != empty) {
            if (envelope_.tracks[slots_[slot]].trackId == id) {
                return false;
            }
            slot = (slot + 1) % slotCount;
        }
        slots_[slot] = static_cast<std::uint8_t>(index);
        return true;
    }

private:
    static constexpr std::size_t slotCount = 2 * Decoder::maximumTracks;
    static constexpr std::uint8_t empty = 0xFF;
    static_assert(std::has_single_bit(slotCount) && Decoder::maximumTracks < empty);

    static std::uint64_t load(const char* at, std::size_t bytes) noexcept {
        std::uint64_t word = 0;
        std::memcpy(&word, at, bytes);
        return word;
    }

    // The id's first and last bytes (up to eight each) and its length, mixed: ids differing only in
    // the middle share a slot and are told apart by the comparison, so the table stays exact.
    static std::size_t slotOf(std::string_view id) noexcept {
        const char* p = id.data();
        const std::size_t n = id.size();
        std::uint64_t word;
        if (n >= 8) {
            word = load(p, 8) ^ std::rotl(load(p + n - 8, 8), 29);
        } else if (n >= 4) {
            word = load(p, 4) | load(p + n - 4, 4) << 32;
        } else {
            word = load(p, 1) | load(p + n / 2, 1) << 8 | load(p + n - 1, 1) << 16;
        }
        constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(((word ^ n) * golden) >> (64 - std::countr_zero(slotCount)));
    }

    const EnvelopeView& envelope_;
    std::array<std::uint8_t, slotCount> slots_;
};

// Source and level, before the time window.
std::optional<Error> checkSourceAndLevel(const EnvelopeView& e) {
    const bool zeroHash = isZeroCalibrationHash(e.calibrationHash);
    if (e.source == NLOSSource::synthetic) {
        if (e.evidenceLevel != EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        if (!zeroHash) {
            return Error::invalidField("calibrationHash");
        }
        if (e.provenance.transport != NLOSTransport::replay) {
            return Error::invalidField("provenance.transport");
        }
        if (e.provenance.transientKind != TransientKind::replay) {
            return Error::invalidField("provenance.transientKind");
        }
    } else if (e.evidenceLevel == EvidenceLevel::l2Calibrated && zeroHash) {
        return Error::invalidField("calibrationHash");
    }
    return std::nullopt;
}

std::optional<Error> checkTimeWindow(const EnvelopeView& e, std::uint64_t nowUnixMs) {
    // Both timestamps are at most 2^53 - 1 here, so the differences cannot wrap.
    if (e.expiresAtUnixMs <= e.capturedAtUnixMs) {
        return Error::invalidField("expiresAtUnixMs");
    }
    if (e.expiresAtUnixMs - e.capturedAtUnixMs > Decoder::maximumLifetimeMs) {
        return Error::excessiveLifetime();
    }
    if (nowUnixMs >= e.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    if (e.capturedAtUnixMs > nowUnixMs && e.capturedAtUnixMs - nowUnixMs > Decoder::maximumFutureSkewMs) {
        return Error::futureDatedFrame();
    }
    return std::nullopt;
}

std::optional<Error> checkProvenance(const EnvelopeView& e) {
    const ProvenanceView& p = e.provenance;
    if (auto failure = checkFields(p)) {
        return failure;
    }
    switch (e.source) {
    case NLOSSource::live: {
        if (e.evidenceLevel == EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        const bool histogram = p.transientKind == TransientKind::rawHistogram ||
                               p.transientKind == TransientKind::compactNormalizedHistogram;
        const bool sensorLink =
            p.transport == NLOSTransport::usbSerial || p.transport == NLOSTransport::skeldaServer;
        // One path names the histogram and transport conditions as well.
        if (!histogram || !p.histogramPreserved || !sensorLink) {
            return Error::invalidField("provenance.transientKind");
        }
        break;
    }
    case NLOSSource::replay:
        if (p.transport != NLOSTransport::replay || p.transientKind != TransientKind::replay ||
            !p.histogramPreserved) {
            return Error::invalidField("provenance.transientKind");
        }
        break;
    case NLOSSource::synthetic:
        // Transport and transient kind were settled with the level; either histogram flag passes.
        break;
    }
    return std::nullopt;
}

std::optional<Error> checkTracks(const EnvelopeView& e) {
    if (e.tracks.size() > Decoder::maximumTracks) {
        return Error::invalidField("tracks");
    }
    TrackIdSet seen(e);
    for (std::size_t i = 0; i < e.tracks.size(); ++i) {
        if (auto failure = checkFields(e.tracks[i])) {
            return failure;
        }
        if (!seen.insert(i)) {
            return Error::invalidField("tracks.trackId");
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<NLOSValidationError> checkEnvelope(const EnvelopeView& e, std::uint64_t nowUnixMs) {
    // Schema, session, sequence, timestamps, algorithm version and calibration digest.
    if (auto failure = checkFields(e)) {
        return failure;
    }
    if (e.evidenceLevel == EvidenceLevel::l3Corroborated) {
        return Error::invalidField("evidenceLevel");
    }
    if (auto failure = checkSourceAndLevel(e)) {
        return failure;
    }
    if (auto failure = checkTimeWindow(e, nowUnixMs)) {
        return failure;
    }
    if (auto failure = checkProvenance(e)) {
        return failure;
    }
    return checkTracks(e);
}

} // namespace skelda::wire
