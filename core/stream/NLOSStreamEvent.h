#pragma once

// What the stream client reports to its one listener. The cases, in this order: frame (a
// validated, fresh frame to display), failClosed (something was rejected or expired: hide all
// tracks and show why; the connection may still be open), disconnected (the connection is gone),
// connecting (an attempt has started), connected (the acknowledgement was accepted).
// A failClosed carries its typed reason, from which its fixed text follows; the failClosed and the
// disconnected that end a stream by itself also carry the transport's reason (streamFailure()).

#include "core/stream/FailClosedReason.h"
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
        FailClosedReason reason;
        bool operator==(const FailClosed&) const = default;
    };
    struct Disconnected {
        std::optional<StreamFailureReason> reason; // the stream ended by itself
        bool operator==(const Disconnected&) const = default;
    };

    // "Disconnected; all tracks are hidden.", the one text of every disconnected event.
    static constexpr std::string_view disconnectedMessage = "Disconnected; all tracks are hidden.";
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        std::uint64_t sessionExpiresAtUnixMs = 0; // the acknowledged session's expiry; 0: not known
        bool operator==(const Connected&) const = default;
    };

    // Same order as the alternatives of `value`.
    enum class Kind : std::uint8_t { frame, failClosed, disconnected, connecting, connected };

    std::variant<Frame, FailClosed, Disconnected, Connecting, Connected> value;

    static NLOSStreamEvent frame(TrackDisplayFrame displayFrame) { return {Frame{std::move(displayFrame)}}; }
    static NLOSStreamEvent failClosed(FailClosedReason reason) { return {FailClosed{std::move(reason)}}; }
    static NLOSStreamEvent disconnected(std::optional<StreamFailureReason> reason = {}) {
        return {Disconnected{std::move(reason)}};
    }
    static NLOSStreamEvent connecting() { return {Connecting{}}; }
    static NLOSStreamEvent connected(std::uint64_t sessionExpiresAtUnixMs = 0) {
        return {Connected{sessionExpiresAtUnixMs}};
    }

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The display frame of a frame event; null for every other case.
    const TrackDisplayFrame* displayFrame() const noexcept {
        const auto* f = std::get_if<Frame>(&value);
        return f ? &f->frame : nullptr;
    }
    // The fixed text of a failClosed (its reason's) or disconnected event; empty for every other case.
    std::string message() const {
        if (const auto* f = std::get_if<FailClosed>(&value)) {
            return f->reason.description();
        }
        if (std::holds_alternative<Disconnected>(value)) {
            return std::string(disconnectedMessage);
        }
        return {};
    }
    // The acknowledged session's expiry of a connected event; none for every other case.
    std::optional<std::uint64_t> sessionExpiresAtUnixMs() const noexcept {
        const auto* c = std::get_if<Connected>(&value);
        return c && c->sessionExpiresAtUnixMs != 0 ? std::optional(c->sessionExpiresAtUnixMs) : std::nullopt;
    }
    // Why a failClosed event hid the tracks; null for every other case.
    const FailClosedReason* failClosedReason() const noexcept {
        const auto* f = std::get_if<FailClosed>(&value);
        return f ? &f->reason : nullptr;
    }
    // Why the stream ended by itself, on the failClosed and the disconnected that end it; null
    // for every other event.
    const StreamFailureReason* streamFailure() const noexcept {
        if (const auto* f = std::get_if<FailClosed>(&value)) {
            return f->reason.streamFailure();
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
