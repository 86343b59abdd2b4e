#include "platform/secrets/PairingTokenStore.h"

#include "core/stream/WSSConnectionValidator.h"
#include "platform/secrets/SecretServiceItemStore.h"

#include <utility>

namespace skelda {

using Status = SecretStoreStatus;

PairingTokenStore::PairingTokenStore(std::string service)
    : PairingTokenStore(std::move(service), std::make_shared<SecretServiceItemStore>()) {}

PairingTokenStore::PairingTokenStore(std::string service, std::shared_ptr<SecureItemStore> items)
    : service_(std::move(service)), items_(std::move(items)) {}

Expected<void, TokenStoreError> PairingTokenStore::save(std::string_view token, const EndpointURL& endpoint) {
    if (auto valid = WSSConnectionValidator::validatePairingToken(token); !valid) {
        return unexpected(TokenStoreError(valid.error()));
    }
    auto account = WSSConnectionValidator::credentialAccount(endpoint);
    if (!account) {
        return unexpected(TokenStoreError(account.error()));
    }
    // The validated token is visible ASCII, so its bytes are its UTF-8 encoding as they stand.
    const SecureItemQuery query{service_, std::move(*account)};
    const auto data = std::as_bytes(std::span(token));

    SecretStoreOutcome outcome = items_->update(query, data);
    if (outcome.status == Status::itemNotFound) {
        outcome = items_->add(query, data);
    }
    if (outcome.status != Status::success) {
        return unexpected(TokenStoreError(PairingTokenStoreError::secretStoreFailure(std::move(outcome))));
    }
    return {};
}

Expected<std::optional<SecretBytes>, TokenStoreError> PairingTokenStore::load(const EndpointURL& endpoint) {
    auto account = WSSConnectionValidator::credentialAccount(endpoint);
    if (!account) {
        return unexpected(TokenStoreError(account.error()));
    }
    auto result = items_->lookup(SecureItemQuery{service_, std::move(*account)});
    if (result.outcome.status == Status::itemNotFound) {
        return std::optional<SecretBytes>();
    }
    if (result.outcome.status != Status::success) {
        return unexpected(
            TokenStoreError(PairingTokenStoreError::secretStoreFailure(std::move(result.outcome))));
    }
    // The token rule admits visible ASCII only, so it also refuses every byte sequence that is not
    // UTF-8. The validator's own error is not passed on: what is wrong is the stored value.
    if (!result.data || !WSSConnectionValidator::validatePairingToken(result.data->view())) {
        return unexpected(TokenStoreError(PairingTokenStoreError::invalidStoredValue()));
    }
    // Still in its wiped buffer: the token leaves it only for the handshake's header.
    return std::optional<SecretBytes>(std::move(*result.data));
}

Expected<void, PairingTokenStoreError> PairingTokenStore::deleteAll() {
    SecretStoreOutcome outcome = items_->deleteService(service_);
    if (outcome.status != Status::success && outcome.status != Status::itemNotFound) {
        return unexpected(PairingTokenStoreError::secretStoreFailure(std::move(outcome)));
    }
    return {};
}

} // namespace skelda
