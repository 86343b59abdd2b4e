#pragma once

// The one error vocabulary of the evidence path. Each case has one fixed user-facing sentence that
// names what was wrong, never the rejected content.

#include <cstdint>
#include <string>
#include <string_view>

namespace skelda {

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
    static NLOSValidationError insecureEndpoint() { return NLOSValidationError(Case::insecureEndpoint); }
    static NLOSValidationError invalidPairingToken() {
        return NLOSValidationError(Case::invalidPairingToken);
    }

    Case errorCase() const noexcept { return case_; }
    // Payload of frameTooLarge; zero for every other case.
    std::int64_t actualBytes() const noexcept { return actualBytes_; }
    std::int64_t maximumBytes() const noexcept { return maximumBytes_; }
    // Payload of invalidField; empty for every other case.
    const std::string& fieldPath() const noexcept { return fieldPath_; }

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
};

} // namespace skelda
