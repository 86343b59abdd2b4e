#include "core/stream/EndpointURL.h"

#include <limits>
#include <uriparser/Uri.h>

namespace skelda {
namespace {

// Owns the members uriparser allocates for one parse.
class ParsedUri {
public:
    ParsedUri() = default;
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (parsed_) {
            uriFreeUriMembersA(&uri_);
        }
    }

    bool parse(std::string_view text) {
        const char* errorPos = nullptr;
        parsed_ =
            uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
        return parsed_;
    }
    const UriUriA& uri() const noexcept { return uri_; }

private:
    UriUriA uri_{};
    bool parsed_ = false;
};

bool present(const UriTextRangeA& range) noexcept {
    return range.first != nullptr;
}

std::string_view view(const UriTextRangeA& range) noexcept {
    if (range.first == nullptr) {
        return {};
    }
    return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

// The parser has already checked that every "%" starts a well-formed escape.
std::string percentDecoded(std::string_view encoded) {
    std::string buffer(encoded);
    if (buffer.empty()) {
        return buffer;
    }
    const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    buffer.resize(static_cast<std::size_t>(end - buffer.data()));
    return buffer;
}

void lowerAscii(std::string& text) noexcept {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// Bytes a registered name may carry unescaped (RFC 3986 unreserved and sub-delims).
bool isPlainHostByte(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// Saturates instead of wrapping: any port too long for 64 bits stays far above 65,535.
std::uint64_t portValue(std::string_view digits) noexcept {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) {
            return limit;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<EndpointURL> EndpointURL::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    ParsedUri parsed;
    if (!parsed.parse(text)) {
        return std::nullopt;
    }
    const UriUriA& uri = parsed.uri();

    EndpointURL url;
    url.text_ = std::string(text);
    url.scheme_ = std::string(view(uri.scheme));

    if (present(uri.hostText)) {
        // An IPvFuture literal has no address a socket could reach, and without its brackets it
        // would read as a registered name.
        if (uri.hostData.ipFuture.first != nullptr) {
            return std::nullopt;
        }
        const std::string_view written = view(uri.hostText);
        if (uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr) {
            url.host_ = std::string(written);
        } else {
            // The socket is handed the plain host, so an escape must decode to a byte that a host
            // can carry plainly; anything else would let a later reader see a different host.
            url.host_ = percentDecoded(written);
            for (char c : url.host_) {
                if (!isPlainHostByte(c)) {
                    return std::nullopt;
                }
            }
        }
        lowerAscii(url.host_);
    }

    // An empty port ("host:") names no port; it is equivalent to the default one.
    if (const std::string_view port = view(uri.portText); !port.empty()) {
        url.port_ = portValue(port);
    }

    const bool rooted = present(uri.hostText) || uri.absolutePath == URI_TRUE;
    if (uri.absolutePath == URI_TRUE && uri.pathHead == nullptr) {
        url.path_ = "/";
    }
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
        if (rooted || segment != uri.pathHead) {
            url.path_ += '/';
        }
        url.path_ += percentDecoded(view(segment->text));
    }

    // Any user information, even an empty one before "@", is an embedded credential.
    if (present(uri.userInfo)) {
        url.hasUser_ = true;
        url.hasPassword_ = view(uri.userInfo).find(':') != std::string_view::npos;
    }
    url.hasQuery_ = present(uri.query);
    url.hasFragment_ = present(uri.fragment);
    return url;
}

} // namespace skelda
