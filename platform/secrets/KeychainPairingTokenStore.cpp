#include "platform/secrets/KeychainPairingTokenStore.h"

#include "core/stream/WSSConnectionValidator.h"
#include "platform/secrets/SecretServiceItemStore.h"

#include <utility>

namespace skelda {

namespace Status = SecureItemStatusCode;

KeychainPairingTokenStore::KeychainPairingTokenStore(std::string service)
    : KeychainPairingTokenStore(std::move(service), std::make_shared<SecretServiceItemStore>()) {}

KeychainPairingTokenStore::KeychainPairingTokenStore(std::string service,
                                                     std::shared_ptr<SecureItemStore> items)
    : service_(std::move(service)), items_(std::move(items)) {}

Expected<void, TokenStoreError> KeychainPairingTokenStore::save(std::string_view token,
                                                                const EndpointURL& endpoint) {
    if (auto valid = WSSConnectionValidator::validatePairingToken(token); !valid) {
        return unexpected(TokenStoreError(valid.error()));
    }
    auto account = WSSConnectionValidator::credentialAccount(endpoint);
    if (!account) {
        return unexpected(TokenStoreError(account.error()));
    }
    // The validated token is visible ASCII, so its bytes are its UTF-8 encoding as they stand.
    const SecureItemQuery lookup{service_, std::move(*account)};
    const auto data = std::as_bytes(std::span(token));

    SecureItemStatus status = items_->update(lookup, data);
    if (status == Status::itemNotFound) {
        status = items_->add(lookup, data);
        if (status != Status::success) {
            return unexpected(TokenStoreError(PairingTokenStoreError::keychainFailure(status)));
        }
        return {};
    }
    if (status != Status::success) {
        return unexpected(TokenStoreError(PairingTokenStoreError::keychainFailure(status)));
    }
    return {};
}

Expected<std::optional<SecretBytes>, TokenStoreError>
KeychainPairingTokenStore::load(const EndpointURL& endpoint) {
    auto account = WSSConnectionValidator::credentialAccount(endpoint);
    if (!account) {
        return unexpected(TokenStoreError(account.error()));
    }
    auto result = items_->copyMatching(SecureItemQuery{service_, std::move(*account)});
    if (result.status == Status::itemNotFound) {
        return std::optional<SecretBytes>();
    }
    if (result.status != Status::success) {
        return unexpected(TokenStoreError(PairingTokenStoreError::keychainFailure(result.status)));
    }
    // The token rule admits visible ASCII only, so it also refuses every byte sequence that is not
    // UTF-8. The validator's own error is not passed on: what is wrong is the stored value.
    if (!result.data || !WSSConnectionValidator::validatePairingToken(result.data->view())) {
        return unexpected(TokenStoreError(PairingTokenStoreError::invalidStoredValue()));
    }
    // Still in its wiped buffer: the token leaves it only for the handshake's header.
    return std::optional<SecretBytes>(std::move(*result.data));
}

Expected<void, PairingTokenStoreError> KeychainPairingTokenStore::deleteAll() {
    const SecureItemStatus status = items_->deleteService(service_);
    if (status != Status::success && status != Status::itemNotFound) {
        return unexpected(PairingTokenStoreError::keychainFailure(status));
    }
    return {};
}

} // namespace skelda
