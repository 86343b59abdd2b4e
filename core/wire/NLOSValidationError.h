#pragma once

// The one error vocabulary of the evidence path. Each case has one fixed user-facing sentence that
// names what was wrong, never the rejected content.

#include <cstdint>
#include <string>
#include <string_view>

namespace skelda {

// The endpoint rules in the order the connection validator checks them; a refused endpoint names
// the first one it broke (the fixed sentence stays the same for all of them).
enum class EndpointRule : std::uint8_t {
    tooLong,       // the full text is longer than 2,048 bytes
    missingScheme, // no scheme at all ("pipeline.example/api/v1/nlos/ws")
    schemeNotWss,  // a scheme other than wss ("ws", "https")
    missingHost,   // no host, or an empty one
    credentials,   // a user name or password in the authority
    fragment,      // a fragment ("#..."), even an empty one
    wrongPath,     // a path other than exactly /api/v1/nlos/ws
    query,         // a query ("?..."), even an empty one
    portOutOfRange // a port of 0 or above 65,535
};

// The token rules in the order they are checked.
enum class TokenRule : std::uint8_t {
    tooShort,        // fewer than 32 bytes
    tooLong,         // more than 512 bytes
    notVisibleAscii, // a byte outside 0x21..0x7E: a blank, a control character, anything beyond ASCII
};

// The rule's name as the tools report it, e.g. "schemeNotWss".
std::string_view ruleName(EndpointRule rule) noexcept;
std::string_view ruleName(TokenRule rule) noexcept;

class NLOSValidationError {
public:
    enum class Case : std::uint8_t {
        frameTooLarge,       // message above the size limit; carries actual and maximum bytes
        invalidField,        // a field rule failed; carries the field path
        malformedEnvelope,   // not JSON, wrong member set, wrong type, unknown enumeration text
        staleFrame,          // expired at the time of judging
        futureDatedFrame,    // captured too far ahead of now
        excessiveLifetime,   // validity window longer than allowed
        replayedSequence,    // sequence did not rise
        sessionChanged,      // envelope of another session
        insecureEndpoint,    // endpoint is not a bounded wss endpoint
        invalidPairingToken, // token breaks the visible-ASCII length rule
    };

    static NLOSValidationError frameTooLarge(std::int64_t actualBytes, std::int64_t maximumBytes);
    static NLOSValidationError invalidField(std::string fieldPath);
    static NLOSValidationError malformedEnvelope() { return NLOSValidationError(Case::malformedEnvelope); }
    static NLOSValidationError staleFrame() { return NLOSValidationError(Case::staleFrame); }
    static NLOSValidationError futureDatedFrame() { return NLOSValidationError(Case::futureDatedFrame); }
    static NLOSValidationError excessiveLifetime() { return NLOSValidationError(Case::excessiveLifetime); }
    static NLOSValidationError replayedSequence() { return NLOSValidationError(Case::replayedSequence); }
    static NLOSValidationError sessionChanged() { return NLOSValidationError(Case::sessionChanged); }
    static NLOSValidationError insecureEndpoint(EndpointRule broken) {
        NLOSValidationError error(Case::insecureEndpoint);
        error.endpointRule_ = broken;
        return error;
    }
    static NLOSValidationError invalidPairingToken(TokenRule broken) {
        NLOSValidationError error(Case::invalidPairingToken);
        error.tokenRule_ = broken;
        return error;
    }

    Case errorCase() const noexcept { return case_; }
    // Payload of frameTooLarge; zero for every other case.
    std::int64_t actualBytes() const noexcept { return actualBytes_; }
    std::int64_t maximumBytes() const noexcept { return maximumBytes_; }
    // Payload of invalidField; empty for every other case.
    const std::string& fieldPath() const noexcept { return fieldPath_; }
    // The rule an insecureEndpoint broke; tooLong for every other case.
    EndpointRule endpointRule() const noexcept { return endpointRule_; }
    // The rule an invalidPairingToken broke; tooShort for every other case.
    TokenRule tokenRule() const noexcept { return tokenRule_; }

    // The fixed user-facing sentence.
    std::string errorDescription() const;
    // The case's name as the tools report it, e.g. "invalidField".
    std::string_view caseName() const noexcept;

    bool operator==(const NLOSValidationError&) const = default;

private:
    explicit NLOSValidationError(Case c) : case_(c) {}

    Case case_;
    std::int64_t actualBytes_ = 0;
    std::int64_t maximumBytes_ = 0;
    std::string fieldPath_;
    EndpointRule endpointRule_ = EndpointRule::tooLong;
    TokenRule tokenRule_ = TokenRule::tooShort;
};

} // namespace skelda
