#include "core/wire/AcknowledgementRules.h"

#include "core/wire/TrackEnvelopeDecoder.h"
#include "core/wire/WireTextForms.h"

#include <string>

namespace skelda::wire {

std::optional<NLOSValidationError> checkAcknowledgement(const AcknowledgementView& a,
                                                        std::uint64_t nowUnixMs) {
    using Error = NLOSValidationError;
    using Decoder = TrackEnvelopeDecoder;
    if (a.schema != Decoder::authenticatedSchema) {
        return Error::invalidField("authenticated.schema");
    }
    if (!isBoundedIdentifier(a.sessionId)) {
        return Error::invalidField("authenticated.sessionId");
    }
    if (nowUnixMs >= a.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    if (a.expiresAtUnixMs > Decoder::maximumInteroperableSequence) {
        return Error::invalidField("authenticated.expiresAtUnixMs");
    }
    // The expiry lies after now here, so the difference cannot wrap.
    if (a.expiresAtUnixMs - nowUnixMs >
        Decoder::maximumAuthenticationLifetimeMs + Decoder::maximumFutureSkewMs) {
        return Error::excessiveLifetime();
    }
    return std::nullopt;
}

NLOSAuthenticatedSession materialize(const AcknowledgementView& a) {
    return NLOSAuthenticatedSession{
        .schema = std::string(a.schema),
        .sessionId = std::string(a.sessionId),
        .expiresAtUnixMs = a.expiresAtUnixMs,
    };
}

} // namespace skelda::wire
