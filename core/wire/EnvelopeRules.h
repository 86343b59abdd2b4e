#pragma once

// The rules of a track envelope, run in their fixed order once its structure is known to be
// sound; the first failing rule is the one reported.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <optional>

namespace skelda::wire {

// A decoded envelope before validation. Its texts still point into the decoder's parser and its
// tracks into slots the decoder keeps per thread; they are copied into the record only once every
// rule has passed, so a rejected message costs no allocation.
using TrackView = BasicNLOSTrack<Borrowed>;
using ProvenanceView = BasicNLOSProvenance<Borrowed>;
using EnvelopeView = BasicNLOSTrackEnvelope<Borrowed>;

// The envelope rules in their order, tracks last; none when every rule passes.
std::optional<NLOSValidationError> checkEnvelope(const EnvelopeView& envelope, std::uint64_t nowUnixMs);

} // namespace skelda::wire
