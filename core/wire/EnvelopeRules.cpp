#include "core/wire/EnvelopeRules.h"

#include "core/wire/WireTextForms.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace skelda::wire {
namespace {

using Error = NLOSValidationError;
using Decoder = TrackEnvelopeDecoder;

// The bounds are finite, so a NaN or an infinity fails a comparison: no separate finiteness test.
bool within(double v, double low, double high) {
    return (v >= low) & (v <= high);
}

// Branch-free: a component out of range is rare, and the three tests cost less than two branches.
bool eachComponentWithin(const Vector3& v, double low, double high) {
    const bool x = within(v.x, low, high);
    const bool y = within(v.y, low, high);
    const bool z = within(v.z, low, high);
    return x & y & z;
}

// Ids seen so far in one envelope; at most maximumTracks, so a fixed open-addressed table of
// twice that size never fills and needs no allocation.
class TrackIdSet {
public:
    // False when the id was already present.
    bool insert(std::string_view id) {
        std::size_t slot = hash(id) & (slots_.size() - 1);
        while (slots_[slot].data() != nullptr) {
            if (slots_[slot] == id) {
                return false;
            }
            slot = (slot + 1) & (slots_.size() - 1);
        }
        slots_[slot] = id;
        return true;
    }

private:
    // FNV-1a: ids are at most 64 bytes and few, so a simple inline hash beats a library call.
    static std::uint64_t hash(std::string_view id) noexcept {
        std::uint64_t h = 14695981039346656037ULL;
        for (const char c : id) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        return h ^ (h >> 32);
    }

    std::array<std::string_view, 2 * Decoder::maximumTracks> slots_{};
};

std::optional<Error> checkTrack(const TrackView& t) {
    if (!isBoundedIdentifier(t.trackId)) {
        return Error::invalidField("tracks.trackId");
    }
    if (!eachComponentWithin(t.positionM, -100, 100)) {
        return Error::invalidField("tracks.positionM");
    }
    if (!eachComponentWithin(t.velocityMps, -20, 20)) {
        return Error::invalidField("tracks.velocityMps");
    }
    if (!eachComponentWithin(t.covarianceDiagonalM2, 0, 10)) {
        return Error::invalidField("tracks.covarianceDiagonalM2");
    }
    if (!within(t.confidence, 0, 1)) {
        return Error::invalidField("tracks.confidence");
    }
    if (!std::isfinite(t.posteriorEntropy) || t.posteriorEntropy < 0) {
        return Error::invalidField("tracks.posteriorEntropy");
    }
    if (!within(t.signalQuality, 0, 1)) {
        return Error::invalidField("tracks.signalQuality");
    }
    const auto& m = t.modalityContributions;
    if (!within(m.lidar, 0, 1) || !within(m.csi, 0, 1) || !within(m.lidar + m.csi, 0.999, 1.001)) {
        return Error::invalidField("tracks.modalityContributions");
    }
    return std::nullopt;
}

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
    if (!isBoundedIdentifier(p.sensorId)) {
        return Error::invalidField("provenance.sensorId");
    }
    if (!isBoundedIdentifier(p.sensorModel)) {
        return Error::invalidField("provenance.sensorModel");
    }
    if (!isBoundedIdentifier(p.firmwareVersion)) {
        return Error::invalidField("provenance.firmwareVersion");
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
    if (e.trackCount > Decoder::maximumTracks) {
        return Error::invalidField("tracks");
    }
    TrackIdSet seen;
    for (std::size_t i = 0; i < e.trackCount; ++i) {
        if (auto failure = checkTrack(e.tracks[i])) {
            return failure;
        }
        if (!seen.insert(e.tracks[i].trackId)) {
            return Error::invalidField("tracks.trackId");
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<NLOSValidationError> checkEnvelope(const EnvelopeView& e, std::uint64_t nowUnixMs) {
    if (e.schema != Decoder::schema) {
        return Error::invalidField("schema");
    }
    if (!isBoundedIdentifier(e.sessionId)) {
        return Error::invalidField("sessionId");
    }
    if (e.sequence > Decoder::maximumInteroperableSequence) {
        return Error::invalidField("sequence");
    }
    if (e.capturedAtUnixMs > Decoder::maximumInteroperableSequence ||
        e.expiresAtUnixMs > Decoder::maximumInteroperableSequence) {
        return Error::invalidField("timestamp");
    }
    if (!isBoundedIdentifier(e.algorithmVersion)) {
        return Error::invalidField("algorithmVersion");
    }
    if (!isCalibrationDigest(e.calibrationHash)) {
        return Error::invalidField("calibrationHash");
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

NLOSTrackEnvelope materialize(const EnvelopeView& e) {
    NLOSTrackEnvelope envelope{
        .schema = std::string(e.schema),
        .sessionId = std::string(e.sessionId),
        .sequence = e.sequence,
        .capturedAtUnixMs = e.capturedAtUnixMs,
        .expiresAtUnixMs = e.expiresAtUnixMs,
        .source = e.source,
        .evidenceLevel = e.evidenceLevel,
        .algorithmVersion = std::string(e.algorithmVersion),
        .calibrationHash = std::string(e.calibrationHash),
        .provenance =
            NLOSProvenance{
                .sensorId = std::string(e.provenance.sensorId),
                .sensorModel = std::string(e.provenance.sensorModel),
                .firmwareVersion = std::string(e.provenance.firmwareVersion),
                .transientKind = e.provenance.transientKind,
                .histogramPreserved = e.provenance.histogramPreserved,
                .transport = e.provenance.transport,
            },
        .tracks = {},
    };
    envelope.tracks.reserve(e.trackCount);
    for (std::size_t i = 0; i < e.trackCount; ++i) {
        const TrackView& t = e.tracks[i];
        // Built in place: a temporary track would cost a move of its id per track.
        NLOSTrack& track = envelope.tracks.emplace_back();
        track.trackId.assign(t.trackId);
        track.state = t.state;
        track.positionM = t.positionM;
        track.velocityMps = t.velocityMps;
        track.covarianceDiagonalM2 = t.covarianceDiagonalM2;
        track.confidence = t.confidence;
        track.posteriorEntropy = t.posteriorEntropy;
        track.signalQuality = t.signalQuality;
        track.modalityContributions = t.modalityContributions;
    }
    return envelope;
}

} // namespace skelda::wire
