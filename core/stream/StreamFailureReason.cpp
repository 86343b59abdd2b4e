/*
 * Records why a stream failed and words it for people. Each factory picks a kind and fills only
 * what that kind needs: a code, a byte count, a detail text or a limit. description later reads
 * the same values back and builds one sentence from them, while caseName gives the bare name of
 * the kind. boundedText makes foreign text fit for display by replacing malformed or disruptive
 * characters and cutting it at a byte limit.
 */
#include "core/stream/StreamFailureReason.h"

#include "core/stream/StreamConnection.h"

#include <chrono>

namespace skelda {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr std::uint64_t mebibyte = 1024ULL * 1024;
constexpr std::uint64_t millisecondsPerDay = 86'400'000;

std::uint64_t milliseconds(std::chrono::milliseconds duration) {
    // A negative duration becomes 0; the cast alone would turn it into an enormous unsigned
    // number.
    return duration.count() > 0 ? static_cast<std::uint64_t>(duration.count()) : 0;
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    // Zero takes the plural, as in "0 bytes".
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A limit as the sentences give it: "1 MiB", "1000 bytes".
std::string bytesText(std::uint64_t bytes) {
    // Only whole multiples are shortened, so no limit is rounded: 2'097'152 gives "2 MiB",
    // 1'572'864 gives "1572864 bytes". Zero is a multiple too and is excluded to read "0 bytes".
    if (bytes != 0 && bytes % mebibyte == 0) {
        return std::to_string(bytes / mebibyte) + " MiB";
    }
    return counted(bytes, "byte", "bytes");
}

// A limit as the sentences give it: "one day", "15 seconds", "250 milliseconds".
std::string durationText(std::uint64_t ms) {
    // Tested before the multiples of a day, which would give "1 day".
    if (ms == millisecondsPerDay) {
        return "one day";
    }
    if (ms != 0 && ms % millisecondsPerDay == 0) {
        return counted(ms / millisecondsPerDay, "day", "days");
    }
    // There are no minutes or hours: 60'000 gives "60 seconds", and 1'500 falls through to "1500
    // milliseconds". Zero ends here as "0 seconds".
    if (ms % 1000 == 0) {
        return counted(ms / 1000, "second", "seconds");
    }
    return counted(ms, "millisecond", "milliseconds");
}
constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

// Characters that would move the cursor, end the line or turn the text around on a terminal or
// a screen line.
bool isUnsafe(char32_t c) {
    // The ranges are the control characters with DEL, the line and paragraph separators, and the
    // marks, embeddings, overrides and isolates that set text direction. Tab and newline lie below
    // 0x20, so they count as well.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// first byte starts none.
std::size_t decode(std::string_view text, char32_t& c) {
    // char may be signed, which would make bytes from 0x80 up negative and break the range tests
    // below. The text must not be empty, since byte 0 is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only code points past
    // U+10FFFF. Those and stray continuation bytes fall to the last branch. For C3 A9, the lead
    // leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and the loop below never
    // reads past the end.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 is overlong, ED A0 80 is the surrogate
    // U+D800, and F4 90 80 80 is 0x110000. c has been written by then, so a caller must look at
    // the returned length first.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// "text" + "." unless the text already ends a sentence.
std::string sentence(std::string text) {
    // The ellipsis takes three bytes, so back() cannot recognise it. Text cut by boundedText ends
    // in one and gets no full stop after it.
    if (text.empty() ||
        (text.back() != '.' && text.back() != '!' && text.back() != '?' && !text.ends_with(ellipsis))) {
        text += '.';
    }
    return text;
}

std::string withDetail(std::string_view lead, const std::string& detail) {
    // Without a detail the colon goes too: "Host not found." against "Host not found: db1."
    return detail.empty() ? sentence(std::string(lead)) : sentence(std::string(lead) + ": " + detail);
}

} // namespace

// The limit covers the text before the ellipsis, so a cut result can be three bytes longer:
// "abcdef" with a limit of 4 gives "abcd" and the ellipsis, 7 bytes. Text that fits exactly is not
// marked.
std::string StreamFailureReason::boundedText(std::string_view text, std::size_t maximumBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maximumBytes) + ellipsis.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = decode(text, c);
        // The replacement takes three bytes, so the result can outgrow its input: three stray 0xFF
        // bytes become nine. The limit below therefore measures what is written, not what was
        // read.
        const std::string_view piece = length == 0 || isUnsafe(c) ? replacement : text.substr(0, length);
        // Checked for the whole piece before it is added, so a cut never splits a character.
        if (out.size() + piece.size() > maximumBytes) {
            out += ellipsis;
            break;
        }
        out += piece;
        // A malformed byte is skipped alone, so decoding can pick up again at the next one; a
        // truncated E2 82 gives two replacements. An unsafe character is skipped whole and gives
        // one. At least one byte goes each time, which ends the loop.
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

StreamFailureReason StreamFailureReason::certificateRejected(const std::vector<std::string>& errors) {
    std::string joined;
    for (const std::string& error : errors) {
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += error;
        // Checked after adding, so the text may pass maximumDetailBytes by part of one error; the
        // errors after it are left out.
        if (joined.size() > maximumDetailBytes) {
            break;
        }
    }
    return StreamFailureReason(Kind::certificateRejected, 0, 0, joined);
}

StreamFailureReason StreamFailureReason::tlsVersionRefused(std::string_view tlsText) {
    return StreamFailureReason(Kind::tlsVersionRefused, 0, 0, tlsText);
}

StreamFailureReason StreamFailureReason::tlsHandshakeFailed(std::string_view tlsText) {
    return StreamFailureReason(Kind::tlsHandshakeFailed, 0, 0, tlsText);
}

StreamFailureReason StreamFailureReason::hostNotFound(std::string_view host) {
    return StreamFailureReason(Kind::hostNotFound, 0, 0, host);
}

StreamFailureReason StreamFailureReason::connectionRefused() {
    return StreamFailureReason(Kind::connectionRefused);
}

StreamFailureReason StreamFailureReason::connectionLost(std::string_view socketText) {
    return StreamFailureReason(Kind::connectionLost, 0, 0, socketText);
}

StreamFailureReason StreamFailureReason::upgradeRefused(std::uint16_t httpStatus) {
    // The code slot holds an HTTP status here and in redirectRefused, but the WebSocket close code
    // in closed, so it means nothing without the kind.
    return StreamFailureReason(Kind::upgradeRefused, httpStatus);
}

StreamFailureReason StreamFailureReason::redirectRefused(std::uint16_t httpStatus) {
    return StreamFailureReason(Kind::redirectRefused, httpStatus);
}

StreamFailureReason StreamFailureReason::upgradeInvalid(std::string_view webSocketText) {
    return StreamFailureReason(Kind::upgradeInvalid, 0, 0, webSocketText);
}

StreamFailureReason StreamFailureReason::subprotocolNotConfirmed(std::string_view namedInstead) {
    // An empty name means that none was confirmed, and description words that case differently.
    return StreamFailureReason(Kind::subprotocolNotConfirmed, 0, 0, namedInstead);
}

StreamFailureReason StreamFailureReason::extensionNotOffered(std::string_view extensions) {
    return StreamFailureReason(Kind::extensionNotOffered, 0, 0, extensions);
}

StreamFailureReason StreamFailureReason::closed(std::uint16_t closeCode, std::string_view closeReason) {
    return StreamFailureReason(Kind::closed, closeCode, 0, closeReason);
}

StreamFailureReason StreamFailureReason::outgoingBacklog(std::uint64_t unsentBytes,
                                                         std::uint64_t limitBytes) {
    // The limit is in bytes here and in messageTooLarge, but in milliseconds for the two time
    // limits; description must pick the matching formatter.
    return StreamFailureReason(Kind::outgoingBacklog, 0, unsentBytes, {}, limitBytes);
}

StreamFailureReason StreamFailureReason::handshakeTimedOut(std::chrono::milliseconds limit) {
    return StreamFailureReason(Kind::handshakeTimedOut, 0, 0, {}, milliseconds(limit));
}

StreamFailureReason StreamFailureReason::lifetimeReached(std::chrono::milliseconds limit) {
    return StreamFailureReason(Kind::lifetimeReached, 0, 0, {}, milliseconds(limit));
}

StreamFailureReason StreamFailureReason::messageTooLarge(std::uint64_t bytes, std::uint64_t limitBytes) {
    return StreamFailureReason(Kind::messageTooLarge, 0, bytes, {}, limitBytes);
}

std::string StreamFailureReason::description() const {
    const std::string status = "(HTTP " + std::to_string(code_) + ")";
    const std::string subprotocol(StreamConnection::subprotocol);
    switch (kind_) {
    case Kind::certificateRejected:
        return withDetail("The pipeline's certificate was refused", detail_);
    case Kind::tlsVersionRefused:
        return "The pipeline offers only TLS versions older than 1.2, which this client refuses.";
    case Kind::tlsHandshakeFailed:
        return withDetail("The TLS handshake with the pipeline failed", detail_);
    case Kind::hostNotFound:
        return withDetail("Host not found", detail_);
    case Kind::connectionRefused:
        return "Connection refused.";
    case Kind::connectionLost:
        return withDetail("The connection to the pipeline was lost", detail_);
    case Kind::upgradeRefused:
        // These two statuses concern authorisation, so the sentence points at the pairing token.
        // Another, such as 503, reads "The pipeline refused the WebSocket upgrade (HTTP 503)."
        if (code_ == 401 || code_ == 403) {
            return "The pipeline refused the pairing token " + status + ".";
        }
        return "The pipeline refused the WebSocket upgrade " + status + ".";
    case Kind::redirectRefused:
        return "The pipeline answered with a redirect " + status + "; redirects are never followed.";
    case Kind::upgradeInvalid:
        return withDetail("The pipeline's WebSocket upgrade was invalid", detail_);
    case Kind::subprotocolNotConfirmed:
        if (detail_.empty()) {
            return "The pipeline did not confirm the subprotocol " + subprotocol + ".";
        }
        return "The pipeline chose the subprotocol \"" + detail_ + "\" instead of " + subprotocol + ".";
    case Kind::extensionNotOffered:
        return "The pipeline switched on the WebSocket extension \"" + detail_ +
               "\", which this client did not offer.";
    case Kind::closed:
        // Code 1000 with the reason "bye" reads "The stream was closed with code 1000: bye.";
        // without a reason it ends after the number.
        return withDetail("The stream was closed with code " + std::to_string(code_), detail_);
    case Kind::outgoingBacklog:
        // The amount stays exact while the limit is shortened: "1048577 bytes waited unsent, more
        // than the 1 MiB allowed."
        return "The pipeline stopped reading what this client sends: " + std::to_string(bytes_) +
               " bytes waited unsent, more than the " + bytesText(limit_) + " allowed.";
    case Kind::handshakeTimedOut:
        return "The pipeline did not complete the handshake within " + durationText(limit_) + ".";
    case Kind::lifetimeReached:
        return "The connection reached its limit of " + durationText(limit_) + ".";
    case Kind::messageTooLarge:
        // Both numbers are written out in full, so a message barely over the limit still shows the
        // difference: 262145 against 262144.
        return "The pipeline sent a message of " + std::to_string(bytes_) + " bytes, more than the " +
               std::to_string(limit_) + " allowed.";
    }
    // Reached only if kind_ matches no case. A new kind needs its sentence above and its name in
    // caseName, or both come back empty.
    return {};
}

std::string_view StreamFailureReason::caseName() const noexcept {
    // The views refer to string literals, so they stay valid after this object is gone.
    switch (kind_) {
    case Kind::certificateRejected:
        return "certificateRejected";
    case Kind::tlsVersionRefused:
        return "tlsVersionRefused";
    case Kind::tlsHandshakeFailed:
        return "tlsHandshakeFailed";
    case Kind::hostNotFound:
        return "hostNotFound";
    case Kind::connectionRefused:
        return "connectionRefused";
    case Kind::connectionLost:
        return "connectionLost";
    case Kind::upgradeRefused:
        return "upgradeRefused";
    case Kind::redirectRefused:
        return "redirectRefused";
    case Kind::upgradeInvalid:
        return "upgradeInvalid";
    case Kind::subprotocolNotConfirmed:
        return "subprotocolNotConfirmed";
    case Kind::extensionNotOffered:
        return "extensionNotOffered";
    case Kind::closed:
        return "closed";
    case Kind::outgoingBacklog:
        return "outgoingBacklog";
    case Kind::handshakeTimedOut:
        return "handshakeTimedOut";
    case Kind::lifetimeReached:
        return "lifetimeReached";
    case Kind::messageTooLarge:
        return "messageTooLarge";
    }
    return {};
}

} // namespace skelda
