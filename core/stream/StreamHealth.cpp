/*
 * Turns stream events into running figures for one connection attempt. frameRejection reduces a
 * failClosed reason to a rejection kind or to none, and record uses that kind as the index of the
 * tally to raise. Each counted rejection raises its tally and the total together, so the total
 * equals the sum of the tallies. A connecting event has to come first, since it wipes whatever an
 * earlier attempt left.
 */
#include "core/stream/StreamHealth.h"

namespace skelda {

std::optional<FrameRejection> frameRejection(const FailClosedReason& reason) noexcept {
    using Kind = FailClosedReason::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // this switch when a Kind is added. A messageRejected reason must carry a validation error, as
    // it is dereferenced without a test.
    switch (reason.kind()) {
    case Kind::messageRejected:
        switch (reason.validationError()->errorCase()) {
        case NLOSValidationError::Case::frameTooLarge:
            return FrameRejection::frameTooLarge;
        case NLOSValidationError::Case::invalidField:
            return FrameRejection::invalidField;
        case NLOSValidationError::Case::malformedEnvelope:
            return FrameRejection::malformedEnvelope;
        case NLOSValidationError::Case::staleFrame:
            return FrameRejection::staleFrame;
        case NLOSValidationError::Case::futureDatedFrame:
            return FrameRejection::futureDatedFrame;
        case NLOSValidationError::Case::excessiveLifetime:
            return FrameRejection::excessiveLifetime;
        case NLOSValidationError::Case::replayedSequence:
            return FrameRejection::replayedSequence;
        case NLOSValidationError::Case::sessionChanged:
            return FrameRejection::sessionChanged;
        case NLOSValidationError::Case::insecureEndpoint:
        case NLOSValidationError::Case::invalidPairingToken:
            // Setup refusals; a message never breaks them, but if one did it was still refused.
            return FrameRejection::processingFailed;
        }
        // Reached when errorCase() matches no label above; the message was refused all the same,
        // so it still counts.
        return FrameRejection::processingFailed;
    case Kind::processingFailed:
        return FrameRejection::processingFailed;
    case Kind::frameWentStale:
        return FrameRejection::staleFrame;
    case Kind::nonUtf8Frame:
        return FrameRejection::nonUtf8Frame;
    case Kind::frameExpired:
    case Kind::acknowledgementTimedOut:
    case Kind::sessionExpired:
    case Kind::flooded:
    case Kind::streamEnded:
        return std::nullopt;
    }
    return std::nullopt;
}

void StreamHealth::record(const NLOSStreamEvent& event, std::uint64_t nowUnixMs) {
    switch (event.kind()) {
    // Assigning a fresh object clears tallies, last rejection, latency and expiry in one step, and
    // covers a field added later.
    case NLOSStreamEvent::Kind::connecting:
        *this = StreamHealth();
        return;
    case NLOSStreamEvent::Kind::connected:
        if (const auto expiry = event.sessionExpiresAtUnixMs()) {
            sessionExpiresAt_ = *expiry;
        }
        return;
    case NLOSStreamEvent::Kind::frame:
        ++accepted_;
        // Both times become signed before the subtraction: shown at 1000 and captured at 1200
        // gives -200, where unsigned arithmetic would wrap to a huge number.
        lastLatencyMs_ = static_cast<std::int64_t>(nowUnixMs) -
                         static_cast<std::int64_t>(event.displayFrame()->capturedAtUnixMs);
        return;
    case NLOSStreamEvent::Kind::failClosed: {
        const FailClosedReason& reason = *event.failClosedReason();
        if (const auto kind = frameRejection(reason)) {
            // The enumerators run from 0 to 9 and the array has ten entries, so a new
            // FrameRejection case needs frameRejectionCount raised with it.
            Tally& tally = tallies_[static_cast<std::size_t>(*kind)];
            ++tally.count;
            tally.lastAtUnixMs = nowUnixMs;
            ++rejected_;
            lastRejection_ = reason;
        }
        return;
    }
    case NLOSStreamEvent::Kind::disconnected:
        // Counts, last rejection and latency stay for reading after the end.
        sessionExpiresAt_.reset();
        return;
    }
}

} // namespace skelda
