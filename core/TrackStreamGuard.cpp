/*
 * Turns a validated envelope into a display frame, or refuses it as stale, from another session or
 * out of sequence. The first accepted envelope binds the session and each accepted one raises the
 * sequence floor; a refusal changes neither.
 */
#include "core/TrackStreamGuard.h"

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
    // Sequences must rise strictly, but gaps are fine: after 7, both 7 and 6 are refused and 9
    // passes.
    if (lastSequence_ && e.sequence <= *lastSequence_) {
        return unexpected(NLOSValidationError::replayedSequence());
    }

    // Build the frame before touching the guard, so that a failed allocation leaves it unchanged.
    TrackDisplayFrame frame{
        .sessionId = e.sessionId,
        .sequence = e.sequence,
        .capturedAtUnixMs = e.capturedAtUnixMs,
        .expiresAtUnixMs = e.expiresAtUnixMs,
        .source = e.source,
        .evidenceLevel = e.evidenceLevel,
        .algorithmVersion = e.algorithmVersion,
        .provenance = e.provenance,
        .tracks = validated.visibleTracks(),
        .watermark = validated.watermark(),
    };
    if (!boundSessionId_) {
        boundSessionId_ = e.sessionId;
    }
    lastSequence_ = e.sequence;
    return frame;
}

// Both go together: a kept sequence would refuse a new session that starts counting lower.
void TrackStreamGuard::resetForReconnect() noexcept {
    boundSessionId_.reset();
    lastSequence_.reset();
}

} // namespace skelda
