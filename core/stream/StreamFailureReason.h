#pragma once

// Why a stream could not start or ended by itself, as the transport found it: a case and its
// parameters, beside the fixed text of the event that carries it ("Secure stream ended; all
// tracks were hidden."). A plain value: what Qt, TLS or the pipeline supplied is kept as data
// (bounded, control characters replaced), and the sentence is made from the case only where it
// is shown (description()).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skelda {

class StreamFailureReason {
public:
    enum class Kind : std::uint8_t {
        certificateRejected,     // detail: the certificate verification errors, "; " between them
        tlsVersionRefused,       // the pipeline offers only TLS older than 1.2; detail: the TLS text
        tlsHandshakeFailed,      // detail: the TLS library's text
        hostNotFound,            // detail: the host name
        connectionRefused,       // nothing accepted the TCP connection
        connectionLost,          // detail: the socket's text (reset, closed without a close frame...)
        upgradeRefused,          // code: the HTTP status answered instead of 101
        redirectRefused,         // code: the 3xx status; redirects are never followed
        upgradeInvalid,          // detail: what the WebSocket layer found wrong with the 101
        subprotocolNotConfirmed, // detail: the subprotocol the 101 named instead; empty: none
        extensionNotOffered,     // detail: the Sec-WebSocket-Extensions the 101 named
        closed,                  // code: the close code; detail: the close reason
        outgoingBacklog,         // bytes: what waited unsent when the limit (limit, bytes) was passed
        handshakeTimedOut,       // the opening handshake took longer than its limit (limit, ms)
        lifetimeReached,         // the connection reached its limit (limit, ms; one day)
        messageTooLarge,         // bytes: the message's size as it would be processed; limit: bytes
    };

    // Peer- or library-supplied text is cut to this many bytes (at a character boundary).
    static constexpr std::size_t maximumDetailBytes = 240;

    static StreamFailureReason certificateRejected(const std::vector<std::string>& errors);
    static StreamFailureReason tlsVersionRefused(std::string_view tlsText);
    static StreamFailureReason tlsHandshakeFailed(std::string_view tlsText);
    static StreamFailureReason hostNotFound(std::string_view host);
    static StreamFailureReason connectionRefused();
    static StreamFailureReason connectionLost(std::string_view socketText);
    static StreamFailureReason upgradeRefused(std::uint16_t httpStatus);
    static StreamFailureReason redirectRefused(std::uint16_t httpStatus);
    static StreamFailureReason upgradeInvalid(std::string_view webSocketText);
    static StreamFailureReason subprotocolNotConfirmed(std::string_view namedInstead);
    static StreamFailureReason extensionNotOffered(std::string_view extensions);
    static StreamFailureReason closed(std::uint16_t closeCode, std::string_view closeReason);
    static StreamFailureReason outgoingBacklog(std::uint64_t unsentBytes, std::uint64_t limitBytes);
    static StreamFailureReason handshakeTimedOut(std::chrono::milliseconds limit);
    static StreamFailureReason lifetimeReached(std::chrono::milliseconds limit);
    static StreamFailureReason messageTooLarge(std::uint64_t bytes, std::uint64_t limitBytes);

    Kind kind() const noexcept { return kind_; }
    // The HTTP status (upgradeRefused, redirectRefused) or close code (closed); 0 otherwise.
    std::uint16_t code() const noexcept { return code_; }
    // The byte count of outgoingBacklog and messageTooLarge; 0 otherwise.
    std::uint64_t bytes() const noexcept { return bytes_; }
    // The limit that was passed: bytes for outgoingBacklog and messageTooLarge, milliseconds for
    // handshakeTimedOut and lifetimeReached; 0 otherwise.
    std::uint64_t limit() const noexcept { return limit_; }
    // Bounded, with control and direction characters replaced; empty where the kind has none.
    const std::string& detail() const noexcept { return detail_; }

    // The user-facing sentence, e.g. "The pipeline refused the pairing token (HTTP 401)."
    std::string description() const;
    // The case's name as the tools report it, e.g. "upgradeRefused".
    std::string_view caseName() const noexcept;

    // `text` cut to `maximumBytes` at a character boundary (then "…" follows), every control
    // character (C0, DEL, C1), line or paragraph separator and direction override replaced by
    // U+FFFD, and so is every byte that is not part of valid UTF-8: safe to put on a terminal or a
    // screen line.
    static std::string boundedText(std::string_view text, std::size_t maximumBytes = maximumDetailBytes);

    bool operator==(const StreamFailureReason&) const = default;

private:
    explicit StreamFailureReason(Kind kind, std::uint16_t code = 0, std::uint64_t bytes = 0,
                                 std::string_view detail = {}, std::uint64_t limit = 0)
        : kind_(kind), code_(code), bytes_(bytes), limit_(limit), detail_(boundedText(detail)) {}

    Kind kind_;
    std::uint16_t code_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t limit_ = 0;
    std::string detail_;
};

} // namespace skelda
