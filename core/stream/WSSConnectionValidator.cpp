/*
 * Checks an endpoint and a pairing token and derives the account name from the endpoint.
 * credentialAccount runs its tests one after another and returns at the first broken rule, so
 * their order decides which error is reported. validate runs it for the error alone, drops the
 * account and then tests the token. Nothing is kept between calls.
 */
#include "core/stream/WSSConnectionValidator.h"

#include <algorithm>

namespace skelda::WSSConnectionValidator {
namespace {

// Folds A to Z alone and ignores the locale, so "WSS" equals "wss"; texts of different length are
// unequal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

} // namespace

Expected<std::string, NLOSValidationError> credentialAccount(const EndpointURL& url) {
    const auto refuse = [](EndpointRule broken) {
        return unexpected(NLOSValidationError::insecureEndpoint(broken));
    };

    if (url.text().size() > maximumEndpointBytes) {
        return refuse(EndpointRule::tooLong);
    }
    if (url.scheme().empty()) {
        return refuse(EndpointRule::missingScheme);
    }
    if (!equalsIgnoringAsciiCase(url.scheme(), requiredScheme)) {
        return refuse(EndpointRule::schemeNotWss);
    }
    if (url.host().empty()) {
        return refuse(EndpointRule::missingHost);
    }
    // A password is part of the user information, so one check covers both.
    if (url.hasUser() || url.hasPassword()) {
        return refuse(EndpointRule::credentials);
    }
    if (url.hasFragment()) {
        return refuse(EndpointRule::fragment);
    }
    // An exact, case-sensitive comparison: a trailing slash or a capital letter is refused.
    if (url.path() != requiredPath) {
        return refuse(EndpointRule::wrongPath);
    }
    if (url.hasQuery()) {
        return refuse(EndpointRule::query);
    }
    const std::optional<std::uint64_t> port = url.port();
    // Ports 0 and 65536 are refused, 1 and 65535 pass. A missing port passes too and becomes the
    // default below.
    if (port && (*port < 1 || *port > 65'535)) {
        return refuse(EndpointRule::portOutOfRange);
    }

    // EndpointURL already reports the host in lower case.
    std::string account = url.host();
    // Host h without a port gives "h:443", the same account as h with port 443 written out, so
    // both spellings lead to one token.
    account += ':';
    account += std::to_string(port.value_or(defaultPort));
    return account;
}

// Lengths are counted in bytes, so an empty token is reported as tooShort and never reaches the
// character test.
Expected<void, NLOSValidationError> validatePairingToken(std::string_view token) {
    if (token.size() < minimumTokenBytes) {
        return unexpected(NLOSValidationError::invalidPairingToken(TokenRule::tooShort));
    }
    if (token.size() > maximumTokenBytes) {
        return unexpected(NLOSValidationError::invalidPairingToken(TokenRule::tooLong));
    }
    const bool visibleAscii = std::ranges::all_of(token, [](char c) {
        // The cast makes the range test independent of whether char is signed. Space (0x20), DEL
        // (0x7F), control characters and every non-ASCII byte fall outside it.
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
    if (!visibleAscii) {
        return unexpected(NLOSValidationError::invalidPairingToken(TokenRule::notVisibleAscii));
    }
    return {};
}

Expected<void, NLOSValidationError> validate(const EndpointURL& endpoint, std::string_view pairingToken) {
    if (auto account = credentialAccount(endpoint); !account) {
        return unexpected(account.error());
    }
    return validatePairingToken(pairingToken);
}

} // namespace skelda::WSSConnectionValidator
