#pragma once

// The rules of an authentication acknowledgement, run in their fixed order once its structure is
// known to be sound. Unlike an envelope's, its staleness is tested before its range.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <optional>

namespace skelda::wire {

// A decoded acknowledgement before validation; its texts still point into the decoder's parser.
using AcknowledgementView = BasicNLOSAuthenticatedSession<Borrowed>;

// None when every rule passes.
std::optional<NLOSValidationError> checkAcknowledgement(const AcknowledgementView& acknowledgement,
                                                        std::uint64_t nowUnixMs);

} // namespace skelda::wire
