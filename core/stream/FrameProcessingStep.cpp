/*
 * Runs each message through one of two paths, chosen by whether a session is stored yet. Until an
 * acknowledgement is accepted, every message is decoded as one, and a refused message leaves the
 * state unset. After that, envelopes are decoded, matched to the session and handed to the guard.
 */
#include "core/stream/FrameProcessingStep.h"

namespace skelda {

Expected<ProcessedMessage, NLOSValidationError> FrameProcessingStep::process(std::string_view message,
                                                                             std::uint64_t nowUnixMs) {
    if (!authenticatedSession_) {
        auto session = decoder_.decodeAuthenticated(message, nowUnixMs);
        if (!session) {
            return unexpected(std::move(session).error());
        }
        // Copied first, because the return below moves the session out.
        authenticatedSession_ = *session;
        return ProcessedMessage(std::in_place_type<NLOSAuthenticatedSession>, std::move(*session));
    }

    // Once the acknowledged session has expired nothing is decoded any more.
    if (nowUnixMs >= authenticatedSession_->expiresAtUnixMs) {
        return unexpected(NLOSValidationError::staleFrame());
    }
    auto envelope = decoder_.decode(message, nowUnixMs);
    if (!envelope) {
        return unexpected(std::move(envelope).error());
    }
    // Compared before accept(), so an envelope of another session never reaches the guard.
    if (envelope->value().sessionId != authenticatedSession_->sessionId) {
        return unexpected(NLOSValidationError::sessionChanged());
    }
    auto frame = streamGuard_.accept(*envelope, nowUnixMs);
    if (!frame) {
        return unexpected(std::move(frame).error());
    }
    return ProcessedMessage(std::in_place_type<TrackDisplayFrame>, std::move(*frame));
}

} // namespace skelda
