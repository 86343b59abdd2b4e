#pragma once

// An endpoint as parsed once by the project's one URL parser (RFC 3986). The validator judges its
// components and the socket later connects to exactly these components, so no second parser can
// read the user's text differently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skelda {

class EndpointURL {
public:
    // None for the empty text and for text that is not a URI reference.
    static std::optional<EndpointURL> parse(std::string_view text);

    // The full text as parsed (its absolute form when it is absolute).
    const std::string& text() const noexcept { return text_; }
    // Scheme as written; empty when absent.
    const std::string& scheme() const noexcept { return scheme_; }
    // Host without IPv6 brackets, lower-cased; empty when absent.
    const std::string& host() const noexcept { return host_; }
    // Port as written, when the text names one. Values beyond 65,535 are kept so that the
    // validator, not the parser, refuses them.
    std::optional<std::uint64_t> port() const noexcept { return port_; }
    // Path in decoded form; empty when absent.
    const std::string& path() const noexcept { return path_; }
    // Any user information counts, even an empty one ("@host", ":secret@host").
    bool hasUser() const noexcept { return hasUser_; }
    // The user information holds a ":", with or without text after it.
    bool hasPassword() const noexcept { return hasPassword_; }
    bool hasQuery() const noexcept { return hasQuery_; }
    bool hasFragment() const noexcept { return hasFragment_; }

    bool operator==(const EndpointURL&) const = default;

private:
    EndpointURL() = default;

    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint64_t> port_;
    std::string path_;
    bool hasUser_ = false;
    bool hasPassword_ = false;
    bool hasQuery_ = false;
    bool hasFragment_ = false;
};

} // namespace skelda
