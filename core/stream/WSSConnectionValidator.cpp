#include "core/stream/WSSConnectionValidator.h"

#include <algorithm>

namespace skelda::WSSConnectionValidator {
namespace {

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
    const auto refuse = [] { return unexpected(NLOSValidationError::insecureEndpoint()); };

    if (url.text().size() > maximumEndpointBytes) {
        return refuse();
    }
    if (url.scheme().empty() || !equalsIgnoringAsciiCase(url.scheme(), requiredScheme)) {
        return refuse();
    }
    if (url.host().empty()) {
        return refuse();
    }
    if (url.hasUser()) {
        return refuse();
    }
    if (url.hasPassword()) {
        return refuse();
    }
    if (url.hasFragment()) {
        return refuse();
    }
    if (url.path() != requiredPath) {
        return refuse();
    }
    if (url.hasQuery()) {
        return refuse();
    }
    const std::optional<std::uint64_t> port = url.port();
    if (port && (*port < 1 || *port > 65'535)) {
        return refuse();
    }

    // EndpointURL already reports the host in lower case.
    std::string account = url.host();
    account += ':';
    account += std::to_string(port.value_or(defaultPort));
    return account;
}

Expected<void, NLOSValidationError> validatePairingToken(std::string_view token) {
    if (token.size() < minimumTokenBytes || token.size() > maximumTokenBytes) {
        return unexpected(NLOSValidationError::invalidPairingToken());
    }
    const bool visibleAscii = std::ranges::all_of(token, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
    if (!visibleAscii) {
        return unexpected(NLOSValidationError::invalidPairingToken());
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
