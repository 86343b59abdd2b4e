#pragma once

// ValidatedTrackEnvelope values for tests of what consumes them: built by the message builders
// and passed through the real decoder, the only way to make one.

#include "core/wire/TrackEnvelopeDecoder.h"
#include "tests/support/MessageBuilders.h"

#include <stdexcept>
#include <string>

namespace skelda::messages {

// Decodes `message` at `nowUnixMs`; throws when the decoder rejects it.
inline ValidatedTrackEnvelope validatedMessage(const nlohmann::json& message,
                                               std::uint64_t nowUnixMs = defaultNowUnixMs) {
    auto decoded = TrackEnvelopeDecoder{}.decode(serialize(message), nowUnixMs);
    if (!decoded) {
        throw std::invalid_argument("fixture rejected: " + decoded.error().errorDescription());
    }
    return std::move(*decoded);
}

inline ValidatedTrackEnvelope validated(const EnvelopeOptions& options = {}) {
    return validatedMessage(validEnvelope(options), options.nowUnixMs);
}

} // namespace skelda::messages
