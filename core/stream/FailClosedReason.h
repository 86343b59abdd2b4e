#pragma once

// Why the stream hid every track (a failClosed event): the case and its parameters. One value for
// every cause, so a listener counts them by kind without reading a sentence. The fixed English
// (description()) is what the tools print; the screen words it in its own text table.

#include "core/stream/StreamFailureReason.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace skelda {

class FailClosedReason {
public:
    enum class Kind : std::uint8_t {
        messageRejected,         // the processor refused a message: validationError(), the rule it broke
        processingFailed,        // the processor failed without naming a rule
        frameWentStale,          // a frame's expiry passed while it was being validated
        frameExpired,            // the frame on display reached its expiry: sessionId(), sequence()
        nonUtf8Frame,            // a text message without a UTF-8 form
        acknowledgementTimedOut, // no acknowledgement in time; the stream ends
        sessionExpired,          // the authenticated session reached its expiry; the stream ends
        flooded,                 // the pipeline outran validation; the stream ends
        streamEnded,             // the stream ended by itself: streamFailure(), the transport's reason
    };

    static FailClosedReason messageRejected(NLOSValidationError error) {
        return FailClosedReason(Kind::messageRejected, std::move(error));
    }
    static FailClosedReason processingFailed() { return FailClosedReason(Kind::processingFailed); }
    static FailClosedReason frameWentStale() { return FailClosedReason(Kind::frameWentStale); }
    static FailClosedReason frameExpired(std::string sessionId, std::uint64_t sequence) {
        FailClosedReason reason(Kind::frameExpired, std::move(sessionId));
        reason.sequence_ = sequence;
        return reason;
    }
    static FailClosedReason nonUtf8Frame() { return FailClosedReason(Kind::nonUtf8Frame); }
    static FailClosedReason acknowledgementTimedOut() {
        return FailClosedReason(Kind::acknowledgementTimedOut);
    }
    static FailClosedReason sessionExpired() { return FailClosedReason(Kind::sessionExpired); }
    static FailClosedReason flooded() { return FailClosedReason(Kind::flooded); }
    static FailClosedReason streamEnded(StreamFailureReason reason) {
        return FailClosedReason(Kind::streamEnded, std::move(reason));
    }

    Kind kind() const noexcept { return kind_; }
    // The rule a messageRejected broke; null for every other case.
    const NLOSValidationError* validationError() const noexcept {
        return std::get_if<NLOSValidationError>(&payload_);
    }
    // The transport's reason of a streamEnded; null for every other case.
    const StreamFailureReason* streamFailure() const noexcept {
        return std::get_if<StreamFailureReason>(&payload_);
    }
    // The expired frame of a frameExpired, as the pipeline named it; empty and 0 for every other case.
    std::string_view sessionId() const noexcept {
        const auto* id = std::get_if<std::string>(&payload_);
        return id ? std::string_view(*id) : std::string_view();
    }
    std::uint64_t sequence() const noexcept { return sequence_; }

    // The fixed sentence, e.g. "Frame s1#42 expired; all tracks were hidden."; a messageRejected
    // reads as its error's sentence.
    std::string description() const;
    // The case's name as the tools report it, e.g. "frameExpired".
    std::string_view caseName() const noexcept;

    bool operator==(const FailClosedReason&) const = default;

private:
    using Payload = std::variant<std::monostate, NLOSValidationError, StreamFailureReason, std::string>;

    explicit FailClosedReason(Kind kind, Payload payload = {}) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
    std::uint64_t sequence_ = 0;
};

} // namespace skelda
