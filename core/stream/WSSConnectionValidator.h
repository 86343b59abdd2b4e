#pragma once

// Decides whether an endpoint and a pairing token may be used at all, before any socket or secret
// store is touched, and derives the credential account ("host:port") a token is filed under.

#include "core/Expected.h"
#include "core/stream/EndpointURL.h"
#include "core/wire/NLOSValidationError.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace skelda::WSSConnectionValidator {

inline constexpr std::string_view requiredScheme = "wss";
inline constexpr std::string_view requiredPath = "/api/v1/nlos/ws";
inline constexpr std::size_t maximumEndpointBytes = 2'048;
inline constexpr std::uint16_t defaultPort = 443;
inline constexpr std::size_t minimumTokenBytes = 32;
inline constexpr std::size_t maximumTokenBytes = 512;

// Lower-cased host, ":", port (443 when the endpoint names none). Fails with insecureEndpoint
// naming the first rule broken, in EndpointRule's order.
Expected<std::string, NLOSValidationError> credentialAccount(const EndpointURL& url);
// 32 to 512 bytes, each 0x21..0x7E. Fails with invalidPairingToken naming the rule broken (the
// length first). The token is not changed.
Expected<void, NLOSValidationError> validatePairingToken(std::string_view token);
// Endpoint first, then token: an endpoint failure wins.
Expected<void, NLOSValidationError> validate(const EndpointURL& endpoint, std::string_view pairingToken);

} // namespace skelda::WSSConnectionValidator
