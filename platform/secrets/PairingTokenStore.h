#pragma once

// Keeps one pairing token per server authority ("host:port" as the validator derives it) in the
// user's Secret Service keyring (libsecret), under one service name. Endpoints and tokens are validated
// before the store is touched, so an endpoint that fails validation can neither store nor read a token.
// Synchronous; called on the main thread.

#include "core/Expected.h"
#include "core/stream/EndpointURL.h"
#include "platform/secrets/PairingTokenStoreError.h"
#include "platform/secrets/SecureItemStore.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace skelda {

class PairingTokenStore {
public:
    // The service name every item of the application is filed under.
    static constexpr std::string_view applicationService = "org.brinor.SkeldaNLOS.pairing";

    // A store over the user's Secret Service.
    explicit PairingTokenStore(std::string service = std::string(applicationService));
    PairingTokenStore(std::string service, std::shared_ptr<SecureItemStore> items);

    const std::string& service() const noexcept { return service_; }

    // Stores or replaces the token of the endpoint's authority. Token rule first, then endpoint.
    Expected<void, TokenStoreError> save(std::string_view token, const EndpointURL& endpoint);
    // The stored token of the endpoint's authority, or none when there is none.
    Expected<std::optional<SecretBytes>, TokenStoreError> load(const EndpointURL& endpoint);
    // Removes the tokens of every authority under this service; none stored is not an error.
    Expected<void, PairingTokenStoreError> deleteAll();

private:
    std::string service_;
    std::shared_ptr<SecureItemStore> items_;
};

} // namespace skelda
