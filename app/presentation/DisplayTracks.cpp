/*
 * Decides from connection state, source and evidence level whether a frame's tracks are passed on
 * whole or withheld entirely.
 */
#include "app/presentation/DisplayTracks.h"

namespace skelda {

std::vector<NLOSTrack> displayTracks(ConnectionState state, const std::optional<TrackDisplayFrame>& frame) {
    if (state != ConnectionState::connected || !frame) {
        return {};
    }
    switch (frame->source) {
    case NLOSSource::live:
        if (frame->evidenceLevel == EvidenceLevel::l2Calibrated ||
            frame->evidenceLevel == EvidenceLevel::l3Corroborated) {
            return frame->tracks;
        }
        return {};
    case NLOSSource::replay:
        return {};
    case NLOSSource::synthetic:
        return frame->tracks;
    }
    // Reached only by a source value outside the enumeration, which shows nothing.
    return {};
}

} // namespace skelda
