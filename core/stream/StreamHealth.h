#pragma once

// What the stream-health card counts over one connection attempt, from the typed events alone:
// frames accepted, frames rejected by kind (how many, and when the last of each kind was), the
// last rejection's reason, the capture → shown latency of the last frame and the session's expiry.
// Nothing of a rejected message is kept but its reason; counting needs no sentence.

#include "core/stream/FailClosedReason.h"
#include "core/stream/NLOSStreamEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace skelda {

// Why a message from the pipeline was refused, one case per rule (a frame that went stale while it
// was validated counts as stale).
enum class FrameRejection : std::uint8_t {
    frameTooLarge,
    invalidField,
    malformedEnvelope,
    staleFrame,
    futureDatedFrame,
    excessiveLifetime,
    replayedSequence,
    sessionChanged,
    nonUtf8Frame,
    processingFailed,
};
inline constexpr std::size_t frameRejectionCount = 10;

// The rejection a failClosed reports; none for the ends that reject no message (a shown frame's
// expiry, the stream's own end, an acknowledgement that never came, a flood).
std::optional<FrameRejection> frameRejection(const FailClosedReason& reason) noexcept;

class StreamHealth {
public:
    struct Tally {
        std::uint64_t count = 0;
        std::uint64_t lastAtUnixMs = 0; // when the last one was reported; 0 before the first
        bool operator==(const Tally&) const = default;
    };

    // Takes one event reported at `nowUnixMs` (wall clock). A connecting event starts afresh;
    // everything else adds to what the attempt has seen, and stays readable after it ended.
    void record(const NLOSStreamEvent& event, std::uint64_t nowUnixMs);

    std::uint64_t framesAccepted() const noexcept { return accepted_; }
    std::uint64_t framesRejected() const noexcept { return rejected_; }
    const Tally& rejected(FrameRejection kind) const noexcept {
        return tallies_[static_cast<std::size_t>(kind)];
    }
    // The reason of the last rejected message; none before the first.
    const std::optional<FailClosedReason>& lastRejection() const noexcept { return lastRejection_; }
    // Shown minus captured of the last accepted frame, in ms; negative where the pipeline's clock
    // runs ahead of this computer's. None before the first frame.
    std::optional<std::int64_t> lastLatencyMs() const noexcept { return lastLatencyMs_; }
    // The authenticated session's expiry, from its acknowledgement until the stream is gone.
    std::optional<std::uint64_t> sessionExpiresAtUnixMs() const noexcept { return sessionExpiresAt_; }

    bool operator==(const StreamHealth&) const = default;

private:
    std::uint64_t accepted_ = 0;
    std::uint64_t rejected_ = 0;
    std::array<Tally, frameRejectionCount> tallies_{};
    std::optional<FailClosedReason> lastRejection_;
    std::optional<std::int64_t> lastLatencyMs_;
    std::optional<std::uint64_t> sessionExpiresAt_;
};

} // namespace skelda
