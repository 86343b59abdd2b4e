#pragma once

// The rules of a track envelope, run in their fixed order once its structure is known to be
// sound; the first failing rule is the one reported.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"
#include "core/wire/TrackEnvelopeDecoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace skelda::wire {

// A decoded envelope before validation. Its texts still point into the decoder's parser; they are
// copied into the record only once every rule has passed, so a rejected message costs no
// allocation.
struct TrackView {
    std::string_view trackId;
    NLOSTrackState state = NLOSTrackState::unknown;
    Vector3 positionM;
    Vector3 velocityMps;
    Vector3 covarianceDiagonalM2;
    double confidence = 0;
    double posteriorEntropy = 0;
    double signalQuality = 0;
    ModalityContributions modalityContributions;
};

struct ProvenanceView {
    std::string_view sensorId;
    std::string_view sensorModel;
    std::string_view firmwareVersion;
    TransientKind transientKind = TransientKind::replay;
    bool histogramPreserved = false;
    NLOSTransport transport = NLOSTransport::replay;
};

struct EnvelopeView {
    std::string_view schema;
    std::string_view sessionId;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    std::string_view algorithmVersion;
    std::string_view calibrationHash;
    ProvenanceView provenance;
    // The views of the first maximumTracks tracks, in space the decoder keeps per thread. A longer
    // list is still read whole for its structure and then fails the track-count rule.
    TrackView* tracks = nullptr;
    std::size_t trackCount = 0;
};

// The envelope rules in their order, tracks last; none when every rule passes.
std::optional<NLOSValidationError> checkEnvelope(const EnvelopeView& envelope, std::uint64_t nowUnixMs);

// The envelope as its record, texts copied.
NLOSTrackEnvelope materialize(const EnvelopeView& envelope);

} // namespace skelda::wire
