/*
 * Checks a decoded acknowledgement by its field rules first, then by three tests of its expiry
 * against the caller's clock, and returns the first failure.
 */
#include "core/wire/AcknowledgementRules.h"

#include "core/wire/TrackEnvelopeDecoder.h"
#include "core/wire/WireFieldRules.h"

namespace skelda::wire {

std::optional<NLOSValidationError> checkAcknowledgement(const AcknowledgementView& a,
                                                        std::uint64_t nowUnixMs) {
    using Error = NLOSValidationError;
    using Decoder = TrackEnvelopeDecoder;
    // Schema and session.
    if (auto failure = checkFields(a)) {
        return failure;
    }
    // The expiry instant itself already counts as expired.
    if (nowUnixMs >= a.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    if (a.expiresAtUnixMs > Decoder::maximumInteroperableSequence) {
        return Error::invalidField("authenticated.expiresAtUnixMs");
    }
    // The expiry lies after now here, so the difference cannot wrap.
    if (a.expiresAtUnixMs - nowUnixMs >
        Decoder::maximumAuthenticationLifetimeMs + Decoder::maximumFutureSkewMs) {
        // The skew is added to the lifetime so that a full-length session from a clock slightly
        // ahead still passes.
        return Error::excessiveLifetime();
    }
    return std::nullopt;
}

} // namespace skelda::wire
