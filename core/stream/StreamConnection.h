#pragma once

// The rules of one stream connection without sockets, threads or clocks: what arrives (messages,
// processing results, timer expiries, the current time) goes in, and what the connection wants
// done comes out, in order: events for the listener, timers to arm or cancel, a message to hand
// to the processor, the socket to close with a code. NLOSWebSocketClient carries the commands
// out over QWebSocket, the FrameProcessor and the TimerScheduler; tests drive this directly.
//
// Messages are processed in arrival order and their results must come back in that order. A
// message rejected here (text without a UTF-8 form) and a receive failure wait behind the
// messages that came before them, so the listener sees everything in arrival order.
//
// Held unprocessed (handed to the processor, result not yet back) are at most
// `Config::maximumHeldMessages` messages and `Config::maximumHeldBytes` bytes: a pipeline that
// outruns validation ends the stream through the receive-failure path instead of growing without
// bound. So does a pipeline that stops reading what the client sends (pongs, the close frame):
// beyond `Config::maximumUnsentBytes` waiting to be sent. The opening handshake must answer exactly what was
// asked: the subprotocol confirmed, no extension switched on.
//
// Every failClosed carries its FailClosedReason; every end of the stream by itself also carries
// the transport's StreamFailureReason, on both the failClosed and the disconnected event.

#include "core/Expected.h"
#include "core/stream/FrameProcessingStep.h"
#include "core/stream/NLOSStreamEvent.h"
#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace skelda {

class StreamConnection {
public:
    // The timeouts and limits of one connection; the defaults are the client's, and only tests
    // choose others.
    struct Config {
        // From open until the acknowledgement is accepted.
        std::chrono::milliseconds acknowledgementTimeout{5'000};
        // From open until the opening handshake completes (QWebSocket has no limit of its own).
        std::chrono::milliseconds handshakeTimeout{15'000};
        // From open until the connection ends by itself, whatever it carries.
        std::chrono::milliseconds lifetimeLimit{86'400'000};
        // Received, handed to the processor, result not yet applied.
        std::size_t maximumHeldMessages = 1'024;
        std::uint64_t maximumHeldBytes = 16ULL * 1024 * 1024;
        // One message, in bytes as it would be processed.
        std::uint64_t maximumMessageBytes = 262'144;
        // What the socket holds that the pipeline has not taken (pongs, the close frame).
        std::uint64_t maximumUnsentBytes = 1024ULL * 1024;
    };

    StreamConnection();
    explicit StreamConnection(const Config& config);

    const Config& config() const noexcept { return config_; }
    // The track envelope schema, the one subprotocol asked for and accepted.
    static constexpr std::string_view subprotocol = "skelda.nlos.track.v1";

    static constexpr std::uint16_t normalClosure = 1000;
    static constexpr std::uint16_t goingAway = 1001;
    static constexpr std::uint16_t messageTooBig = 1009;

    static constexpr std::string_view acknowledgementTimedOutMessage =
        "Authentication acknowledgement timed out; all tracks were hidden.";
    static constexpr std::string_view sessionExpiredMessage =
        "Authenticated session expired; all tracks were hidden.";
    static constexpr std::string_view streamEndedMessage = "Secure stream ended; all tracks were hidden.";
    static constexpr std::string_view floodedMessage =
        "The pipeline sent frames faster than they could be validated; all tracks were hidden.";
    static constexpr std::string_view disconnectedMessage = NLOSStreamEvent::disconnectedMessage;
    static constexpr std::string_view nonUtf8FrameMessage = "A non UTF-8 frame was rejected.";
    static constexpr std::string_view processingFailedMessage =
        "Frame validation failed; all tracks were hidden.";

    // "Frame s1#42 expired; all tracks were hidden."
    static std::string frameExpiredMessage(std::string_view sessionId, std::uint64_t sequence);

    // The acknowledgement timeout, the frame and session expiries, and the two limits QWebSocket
    // lacks: 15 s for the handshake, one day for the whole connection.
    enum class Timer : std::uint8_t { acknowledgement, frameExpiry, sessionExpiry, handshake, lifetime };
    static constexpr std::size_t timerCount = 5;

    struct ArmTimer {
        Timer timer;
        std::uint64_t atUnixMs = 0;
        std::chrono::milliseconds delay{0}; // from the time passed in; 0 when already due
        bool operator==(const ArmTimer&) const = default;
    };
    struct CancelTimer {
        Timer timer;
        bool operator==(const CancelTimer&) const = default;
    };
    // Hand the message just received to the processor, with this time.
    struct Process {
        std::uint64_t nowUnixMs = 0;
        bool operator==(const Process&) const = default;
    };
    // Close the socket with this code (never a reason) and let the connection go.
    struct Close {
        std::uint16_t code = normalClosure;
        bool operator==(const Close&) const = default;
    };
    using Output = std::variant<NLOSStreamEvent, ArmTimer, CancelTimer, Process, Close>;
    using Outputs = std::vector<Output>;

    enum class MessageKind : std::uint8_t {
        text,        // a text message; its size is that of its UTF-8 form
        binary,      // processed exactly like text
        nonUtf8Text, // a text message that has no UTF-8 form
    };

    // Why the client lets a connection go of its own accord.
    enum class CloseReason : std::uint8_t {
        disconnect, // the listener asked: normal closure, reported as `disconnected`
        replaced,   // a new connection takes over: normal closure, nothing reported
        destroyed,  // the client goes away: going away, nothing reported
    };

    // What the processor returned: a processed message, or the rule the message broke (none
    // when the processor itself failed).
    using ProcessingResult = Expected<ProcessedMessage, std::optional<NLOSValidationError>>;

    enum class State : std::uint8_t { idle, awaitingAcknowledgement, streaming, closed };

    // The attempt starts: `connecting`, then the acknowledgement, handshake and lifetime timers.
    Outputs open(std::uint64_t nowUnixMs);
    // The WebSocket handshake completed with this subprotocol and these extensions (empty when the
    // answer named none); anything but the subprotocol asked for and no extension ends the stream.
    Outputs handshakeCompleted(std::string_view negotiatedSubprotocol, std::string_view extensions);
    // A whole message arrived; `bytes` is its size as it would be processed.
    Outputs received(MessageKind kind, std::uint64_t bytes, std::uint64_t nowUnixMs);
    // The socket can deliver no more (closed by the server, network or handshake failure).
    Outputs receiveFailed(StreamFailureReason reason);
    // What the socket holds that the pipeline has not yet taken; above Config::maximumUnsentBytes
    // the stream ends.
    Outputs unsent(std::uint64_t bytes);
    // The result for the oldest message handed to the processor.
    Outputs processed(ProcessingResult result, std::uint64_t nowUnixMs);
    Outputs timerExpired(Timer timer, std::uint64_t nowUnixMs);
    Outputs close(CloseReason reason);
    // Another connection's late failure hid every track: the frame on display must not expire
    // a second time.
    Outputs frameHidden();

    State state() const noexcept { return state_; }
    bool isArmed(Timer timer) const noexcept { return armed_[static_cast<std::size_t>(timer)]; }
    std::size_t heldMessages() const noexcept { return heldMessages_; }
    std::uint64_t heldBytes() const noexcept { return heldBytes_; }
    // Closed with a message in hand: the first result still to come may report its failure.
    bool awaitsLateResult() const noexcept { return state_ == State::closed && lateResultAllowed_; }

private:
    struct Pending {
        enum class Kind : std::uint8_t { message, nonUtf8Text, receiveFailure };
        Kind kind = Kind::message;
        std::uint64_t bytes = 0;
        std::uint16_t closeCode = normalClosure;
        std::optional<FailClosedReason> failure; // receive failure only
    };

    void arm(Outputs& out, Timer timer, std::uint64_t atUnixMs, std::uint64_t nowUnixMs);
    void cancel(Outputs& out, Timer timer);
    void failClosed(Outputs& out, FailClosedReason reason);
    // failClosed with `reason`, then the socket closes with `code` and `disconnected` follows, with
    // the transport's reason when the stream ended by itself.
    void endStream(Outputs& out, FailClosedReason reason, std::uint16_t code);
    void closeWith(Outputs& out, std::uint16_t code);
    void queueReceiveFailure(Outputs& out, FailClosedReason reason, std::uint16_t code);
    // Reports what waits at the front of the queue behind no message.
    void drain(Outputs& out);

    Config config_;
    State state_ = State::idle;
    bool receiving_ = true;
    bool lateResultAllowed_ = false;
    bool armed_[timerCount] = {};
    std::deque<Pending> queue_;
    std::size_t heldMessages_ = 0;
    std::uint64_t heldBytes_ = 0;
    // The frame on display, named in its expiry text.
    std::string shownSessionId_;
    std::uint64_t shownSequence_ = 0;
};

} // namespace skelda
