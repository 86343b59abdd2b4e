#pragma once

// A second, deliberately simple reading of the two stream messages, used as the fuzz oracle: the
// structure is read with nlohmann::json (a different parser from the decoder's), the rules are
// written out plainly from the wire format. Where the wire format leaves a choice to the decoder
// (duplicate members, whole numbers written with a fraction or exponent, numbers beyond the double
// range, a byte order mark, lone surrogate escapes) the reference answers "indeterminate" and the
// targets fall back to the invariants that hold either way.

#include "core/Expected.h"
#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace skelda::fuzz {

bool isBoundedIdentifier(std::string_view text) noexcept;
bool isCalibrationDigest(std::string_view text) noexcept;

template <class Record> struct ReferenceReading {
    enum class Kind : std::uint8_t { tooLarge, malformed, indeterminate, wellFormed };
    Kind kind = Kind::malformed;
    std::size_t bytes = 0;
    Record record; // meaningful for wellFormed only
};

// Size gate and structure: the exact member set of every object, JSON types, enumeration texts.
ReferenceReading<NLOSTrackEnvelope> readEnvelopeReference(std::string_view bytes);
ReferenceReading<NLOSAuthenticatedSession> readAuthenticatedReference(std::string_view bytes);

// The rules in their fixed order; none when every rule passes.
std::optional<NLOSValidationError> envelopeRuleFailure(const NLOSTrackEnvelope& envelope,
                                                       std::uint64_t nowUnixMs);
std::optional<NLOSValidationError> authenticatedRuleFailure(const NLOSAuthenticatedSession& session,
                                                            std::uint64_t nowUnixMs);

// The whole decision at one time; none when the reading was indeterminate. A reading passed as a
// temporary gives its record up rather than being copied.
std::optional<Expected<NLOSTrackEnvelope, NLOSValidationError>>
expectedEnvelopeOutcome(ReferenceReading<NLOSTrackEnvelope> reading, std::uint64_t nowUnixMs);
std::optional<Expected<NLOSAuthenticatedSession, NLOSValidationError>>
expectedAuthenticatedOutcome(ReferenceReading<NLOSAuthenticatedSession> reading, std::uint64_t nowUnixMs);

} // namespace skelda::fuzz
