#include "platform/secrets/PairingTokenRedactor.h"

namespace skelda {

void PairingTokenRedactor::redact(std::string& text) const {
    const std::string_view token = token_.view();
    if (token.empty()) {
        return;
    }
    // A replacement can complete another occurrence ("[token]" plus what follows it): repeat
    // while one is found. Each pass shortens the text as long as the token is the longer one.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
            text.replace(at, token.size(), placeholder);
            at += placeholder.size();
            changed = true;
        }
        if (token.size() <= placeholder.size()) {
            break;
        }
    }
}

void PairingTokenRedactor::redact(TrackDisplayFrame& frame) const {
    if (token_.empty()) {
        return;
    }
    redact(frame.sessionId);
    redact(frame.algorithmVersion);
    redact(frame.provenance.sensorId);
    redact(frame.provenance.sensorModel);
    redact(frame.provenance.firmwareVersion);
    for (NLOSTrack& track : frame.tracks) {
        redact(track.trackId);
    }
    if (frame.watermark) {
        redact(*frame.watermark);
    }
}

} // namespace skelda
