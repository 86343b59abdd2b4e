#pragma once

// Fail-closed decoder of one stream message: the size gate, then one pass over the message that
// reads every object with its exact member set and every value with its exact type, then the
// envelope (or acknowledgement) rules in their fixed order. The first failing rule is the one
// reported. Holds no data and reads no clock; safe to call from any thread.

#include "core/Expected.h"
#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <string_view>

namespace skelda {

class TrackEnvelopeDecoder {
public:
    static constexpr std::string_view schema = trackSchema;
    static constexpr std::string_view authenticatedSchema = skelda::authenticatedSchema;
    static constexpr std::int64_t maximumFrameBytes = 262'144;
    static constexpr std::size_t maximumTracks = 16;
    static constexpr std::uint64_t maximumLifetimeMs = 5'000;
    static constexpr std::uint64_t maximumFutureSkewMs = 1'000;
    static constexpr std::uint64_t maximumAuthenticationLifetimeMs = 3'600'000;
    static constexpr std::uint64_t maximumInteroperableSequence = 9'007'199'254'740'991ULL;
    static constexpr std::size_t maximumIdentifierBytes = 64;

    // `bytes` is the whole payload of one message (text as UTF-8, binary unchanged).
    Expected<ValidatedTrackEnvelope, NLOSValidationError> decode(std::string_view bytes,
                                                                 std::uint64_t nowUnixMs) const;
    Expected<NLOSAuthenticatedSession, NLOSValidationError>
    decodeAuthenticated(std::string_view bytes, std::uint64_t nowUnixMs) const;
};

} // namespace skelda
