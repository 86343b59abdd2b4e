/*
 * Turns a validated envelope into a displayable frame once it passes the freshness, session and
 * sequence tests, in that order. The bound session and last sequence are written after the frame
 * is complete, and resetForReconnect clears both, so the next accepted envelope binds afresh.
 */
#include "core/stream/TrackStreamGuard.h"

namespace skelda {

Expected<TrackDisplayFrame, NLOSValidationError>
TrackStreamGuard::accept(const ValidatedTrackEnvelope& validated, std::uint64_t nowUnixMs) {
    const NLOSTrackEnvelope& e = validated.value();
    if (!validated.isFresh(nowUnixMs)) {
        return unexpected(NLOSValidationError::staleFrame());
    }
    if (boundSessionId_ && *boundSessionId_ != e.sessionId) {
        return unexpected(NLOSValidationError::sessionChanged());
    }
    // After 7 is accepted, 7 and 6 are refused while 8 or 12 pass: gaps are allowed. The first
    // envelope may carry any sequence.
    if (lastSequence_ && e.sequence <= *lastSequence_) {
        return unexpected(NLOSValidationError::replayedSequence());
    }

    // Build the frame before touching the guard, so that a failed allocation leaves it unchanged.
    TrackDisplayFrame frame;
    frame.sessionId = e.sessionId;
    frame.sequence = e.sequence;
    frame.capturedAtUnixMs = e.capturedAtUnixMs;
    frame.expiresAtUnixMs = e.expiresAtUnixMs;
    frame.source = e.source;
    frame.evidenceLevel = e.evidenceLevel;
    frame.algorithmVersion = e.algorithmVersion;
    frame.provenance = e.provenance;
    frame.tracks = validated.visibleTracks();
    frame.watermark = validated.watermark();
    if (!boundSessionId_) {
        // This copy may throw, so it precedes the sequence assignment, which cannot.
        boundSessionId_ = e.sessionId;
    }
    lastSequence_ = e.sequence;
    return frame;
}

void TrackStreamGuard::resetForReconnect() noexcept {
    boundSessionId_.reset();
    lastSequence_.reset();
}

} // namespace skelda
