/*
 * Builds the two errors that carry data and turns an error, or the endpoint or token rule it
 * broke, into text. The factories set the case first and then only that case's payload, so the
 * other members keep their defaults. The sentence for users is composed from case and payload on
 * each call, while the names for tools are constant text chosen by a switch.
 */
#include "core/wire/NLOSValidationError.h"

#include <utility>

namespace skelda {

// The defaulted equality compares both counts too, so two oversized frames of different length
// give unequal errors.
NLOSValidationError NLOSValidationError::frameTooLarge(std::int64_t actualBytes, std::int64_t maximumBytes) {
    NLOSValidationError error(Case::frameTooLarge);
    error.actualBytes_ = actualBytes;
    error.maximumBytes_ = maximumBytes;
    return error;
}

// Takes the path by value and moves it in, so a caller's temporary string is not copied again.
NLOSValidationError NLOSValidationError::invalidField(std::string fieldPath) {
    NLOSValidationError error(Case::invalidField);
    error.fieldPath_ = std::move(fieldPath);
    return error;
}

std::string NLOSValidationError::errorDescription() const {
    switch (case_) {
    case Case::frameTooLarge:
        // A frame of 262145 bytes against the decoder's limit reads "Frame is 262145 bytes; the
        // limit is 262144 bytes."
        return "Frame is " + std::to_string(actualBytes_) + " bytes; the limit is " +
               std::to_string(maximumBytes_) + " bytes.";
    case Case::invalidField:
        return "Frame failed validation for " + fieldPath_ + ".";
    case Case::malformedEnvelope:
        return "Frame is not a valid skelda.nlos.track.v1 envelope.";
    case Case::staleFrame:
        return "Frame is stale and was hidden.";
    case Case::futureDatedFrame:
        return "Frame timestamp is outside the allowed clock skew.";
    case Case::excessiveLifetime:
        // The 5 seconds are literal text, so they must be kept in step with
        // TrackEnvelopeDecoder::maximumLifetimeMs (5'000).
        return "Frame lifetime exceeds the 5 second safety window.";
    case Case::replayedSequence:
        return "Frame sequence was repeated or moved backwards.";
    case Case::sessionChanged:
        return "Stream session changed without reconnecting.";
    case Case::insecureEndpoint:
        return "Only a bounded wss endpoint without embedded credentials is allowed.";
    case Case::invalidPairingToken:
        return "Pairing token must be 32 to 512 visible ASCII characters.";
    }
    // Reached only if case_ holds no listed enumerator; without a default label, compilers can
    // warn when a new case is not handled above.
    return "Frame validation failed; all tracks were hidden.";
}

// The views returned point at string literals, so they stay valid for the whole run.
std::string_view ruleName(EndpointRule rule) noexcept {
    switch (rule) {
    case EndpointRule::tooLong:
        return "tooLong";
    case EndpointRule::missingScheme:
        return "missingScheme";
    case EndpointRule::schemeNotWss:
        return "schemeNotWss";
    case EndpointRule::missingHost:
        return "missingHost";
    case EndpointRule::credentials:
        return "credentials";
    case EndpointRule::fragment:
        return "fragment";
    case EndpointRule::wrongPath:
        return "wrongPath";
    case EndpointRule::query:
        return "query";
    case EndpointRule::portOutOfRange:
        return "portOutOfRange";
    }
    return {};
}

std::string_view ruleName(TokenRule rule) noexcept {
    switch (rule) {
    case TokenRule::tooShort:
        return "tooShort";
    case TokenRule::tooLong:
        return "tooLong";
    case TokenRule::notVisibleAscii:
        return "notVisibleAscii";
    }
    return {};
}

std::string_view NLOSValidationError::caseName() const noexcept {
    switch (case_) {
    case Case::frameTooLarge:
        return "frameTooLarge";
    case Case::invalidField:
        return "invalidField";
    case Case::malformedEnvelope:
        return "malformedEnvelope";
    case Case::staleFrame:
        return "staleFrame";
    case Case::futureDatedFrame:
        return "futureDatedFrame";
    case Case::excessiveLifetime:
        return "excessiveLifetime";
    case Case::replayedSequence:
        return "replayedSequence";
    case Case::sessionChanged:
        return "sessionChanged";
    case Case::insecureEndpoint:
        return "insecureEndpoint";
    case Case::invalidPairingToken:
        return "invalidPairingToken";
    }
    // An empty view marks a value outside the enumeration.
    return {};
}

} // namespace skelda
