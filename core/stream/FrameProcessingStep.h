#pragma once

// The per-connection processing of stream messages, without threads or sockets: the first
// accepted message is the authentication acknowledgement, every later one an envelope of that
// session passed through the stream guard. The client's FrameProcessor runs one of these on its
// serial executor; the CLI runs one directly. Not thread-safe: one caller at a time.

#include "core/Expected.h"
#include "core/stream/TrackStreamGuard.h"
#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"
#include "core/wire/TrackEnvelopeDecoder.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace skelda {

// authenticated (the acknowledgement was accepted) or frame (an envelope passed the guard).
using ProcessedMessage = std::variant<NLOSAuthenticatedSession, TrackDisplayFrame>;

class FrameProcessingStep {
public:
    Expected<ProcessedMessage, NLOSValidationError> process(std::string_view message,
                                                            std::uint64_t nowUnixMs);

    const std::optional<NLOSAuthenticatedSession>& authenticatedSession() const noexcept {
        return authenticatedSession_;
    }
    const TrackStreamGuard& streamGuard() const noexcept { return streamGuard_; }

private:
    TrackEnvelopeDecoder decoder_;
    TrackStreamGuard streamGuard_;
    std::optional<NLOSAuthenticatedSession> authenticatedSession_;
};

} // namespace skelda
