#pragma once

// The last gate before the screen: binds a stream to the session of its first accepted envelope,
// demands strictly rising sequence numbers and re-tests freshness. The only producer of
// TrackDisplayFrame. A failed accept leaves the guard as it was.

#include "core/Expected.h"
#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace skelda {

class TrackStreamGuard {
public:
    Expected<TrackDisplayFrame, NLOSValidationError> accept(const ValidatedTrackEnvelope& validated,
                                                            std::uint64_t nowUnixMs);
    void resetForReconnect() noexcept;

    const std::optional<std::string>& boundSessionId() const noexcept { return boundSessionId_; }
    std::optional<std::uint64_t> lastSequence() const noexcept { return lastSequence_; }

private:
    std::optional<std::string> boundSessionId_;
    std::optional<std::uint64_t> lastSequence_;
};

} // namespace skelda
