/*
 * Turns token store errors into fixed messages, with the variant wrapper forwarding to whichever
 * error it holds.
 */
#include "platform/PairingTokenStoreError.h"

namespace skelda {

std::string PairingTokenStoreError::errorDescription() const {
    switch (case_) {
    case Case::keychainFailure:
        return "The pairing token could not be accessed in Keychain.";
    case Case::invalidStoredValue:
        return "The stored pairing token is invalid.";
    }
    // Reached when case_ matches neither label, so every value yields a message.
    return "The pairing token could not be accessed in Keychain.";
}

std::string TokenStoreError::errorDescription() const {
    return std::visit([](const auto& error) { return error.errorDescription(); }, error_);
}

} // namespace skelda
