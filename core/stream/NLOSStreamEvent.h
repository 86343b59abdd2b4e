#pragma once

// What the stream client reports to its one listener. The cases, in this order: frame (a
// validated, fresh frame to display), failClosed (something was rejected or expired: hide all
// tracks and show the message; the connection may still be open), disconnected (the connection is
// gone), connecting (an attempt has started), connected (the acknowledgement was accepted).
// A failClosed or disconnected that ends a stream by itself carries the reason beside its fixed
// text; every other event carries none.

#include "core/stream/StreamFailureReason.h"
#include "core/wire/EvidenceWireModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace skelda {

struct NLOSStreamEvent {
    struct Frame {
        TrackDisplayFrame frame;
        bool operator==(const Frame&) const = default;
    };
    struct FailClosed {
        std::string message;
        std::optional<StreamFailureReason> reason;
        bool operator==(const FailClosed&) const = default;
    };
    struct Disconnected {
        std::string message;
        std::optional<StreamFailureReason> reason;
        bool operator==(const Disconnected&) const = default;
    };
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        bool operator==(const Connected&) const = default;
    };

    // Same order as the alternatives of `value`.
    enum class Kind : std::uint8_t { frame, failClosed, disconnected, connecting, connected };

    std::variant<Frame, FailClosed, Disconnected, Connecting, Connected> value;

    static NLOSStreamEvent frame(TrackDisplayFrame displayFrame) { return {Frame{std::move(displayFrame)}}; }
    static NLOSStreamEvent failClosed(std::string message, std::optional<StreamFailureReason> reason = {}) {
        return {FailClosed{std::move(message), std::move(reason)}};
    }
    static NLOSStreamEvent disconnected(std::string message, std::optional<StreamFailureReason> reason = {}) {
        return {Disconnected{std::move(message), std::move(reason)}};
    }
    static NLOSStreamEvent connecting() { return {Connecting{}}; }
    static NLOSStreamEvent connected() { return {Connected{}}; }

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The display frame of a frame event; null for every other case.
    const TrackDisplayFrame* displayFrame() const noexcept {
        const auto* f = std::get_if<Frame>(&value);
        return f ? &f->frame : nullptr;
    }
    // The text of a failClosed or disconnected event; empty for every other case.
    std::string_view message() const noexcept {
        if (const auto* f = std::get_if<FailClosed>(&value)) {
            return f->message;
        }
        if (const auto* d = std::get_if<Disconnected>(&value)) {
            return d->message;
        }
        return {};
    }
    // Why a failClosed or disconnected event ended the stream; null when it carries no reason.
    const StreamFailureReason* reason() const noexcept {
        if (const auto* f = std::get_if<FailClosed>(&value)) {
            return f->reason ? &*f->reason : nullptr;
        }
        if (const auto* d = std::get_if<Disconnected>(&value)) {
            return d->reason ? &*d->reason : nullptr;
        }
        return nullptr;
    }

    bool operator==(const NLOSStreamEvent&) const = default;
};

// "frame", "failClosed", "disconnected", "connecting" or "connected".
constexpr std::string_view kindName(NLOSStreamEvent::Kind kind) noexcept {
    switch (kind) {
    case NLOSStreamEvent::Kind::frame:
        return "frame";
    case NLOSStreamEvent::Kind::failClosed:
        return "failClosed";
    case NLOSStreamEvent::Kind::disconnected:
        return "disconnected";
    case NLOSStreamEvent::Kind::connecting:
        return "connecting";
    case NLOSStreamEvent::Kind::connected:
        return "connected";
    }
    return {};
}

} // namespace skelda
