#pragma once

// TrackDisplayFrame values for tests of what shows them: a built envelope through the real
// decoder and a new stream guard, the only way to make one. Tests of defensive display rules may
// change a member of the accepted frame afterwards to reach a combination the decoder refuses.

#include "core/stream/TrackStreamGuard.h"
#include "tests/support/ValidatedEnvelopes.h"

#include <stdexcept>

namespace skelda::messages {

// Accepts `message` at `nowUnixMs`; throws when the decoder or the guard rejects it.
inline TrackDisplayFrame displayFrameOf(const nlohmann::json& message,
                                        std::uint64_t nowUnixMs = defaultNowUnixMs) {
    auto frame = TrackStreamGuard{}.accept(validatedMessage(message, nowUnixMs), nowUnixMs);
    if (!frame) {
        throw std::invalid_argument("fixture rejected by the guard: " + frame.error().errorDescription());
    }
    return std::move(*frame);
}

inline TrackDisplayFrame displayFrame(const EnvelopeOptions& options = {}) {
    return displayFrameOf(validEnvelope(options), options.nowUnixMs);
}

} // namespace skelda::messages
