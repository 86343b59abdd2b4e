#pragma once

// Failures of the pairing token store itself (as opposed to the validator refusing the endpoint or
// the token). The platform status travels in the value but never appears in the text.

#include "core/wire/NLOSValidationError.h"
#include "platform/secrets/SecureItemStore.h"

#include <cstdint>
#include <string>
#include <variant>

namespace skelda {

class PairingTokenStoreError {
public:
    enum class Case : std::uint8_t {
        keychainFailure,    // the secure item store (here the Secret Service keyring) answered with a failure
                            // status
        invalidStoredValue, // the stored data is missing, not UTF-8, or breaks the token rule
    };

    static PairingTokenStoreError keychainFailure(SecureItemStatus status) {
        return PairingTokenStoreError(Case::keychainFailure, status);
    }
    static PairingTokenStoreError invalidStoredValue() {
        return PairingTokenStoreError(Case::invalidStoredValue, 0);
    }

    Case errorCase() const noexcept { return case_; }
    // The platform status of keychainFailure; zero for invalidStoredValue.
    SecureItemStatus status() const noexcept { return status_; }
    std::string errorDescription() const;

    bool operator==(const PairingTokenStoreError&) const = default;

private:
    PairingTokenStoreError(Case c, SecureItemStatus status) : case_(c), status_(status) {}

    Case case_;
    SecureItemStatus status_;
};

// What save and load fail with: the validator's refusal of the endpoint or token (reported before
// the store is touched) or a failure of the store.
class TokenStoreError {
public:
    TokenStoreError(NLOSValidationError error) : error_(std::move(error)) {}
    TokenStoreError(PairingTokenStoreError error) : error_(error) {}

    const NLOSValidationError* validationError() const noexcept {
        return std::get_if<NLOSValidationError>(&error_);
    }
    const PairingTokenStoreError* storeError() const noexcept {
        return std::get_if<PairingTokenStoreError>(&error_);
    }
    // The fixed user-facing sentence of whichever error it holds.
    std::string errorDescription() const;

    bool operator==(const TokenStoreError&) const = default;

private:
    std::variant<NLOSValidationError, PairingTokenStoreError> error_;
};

} // namespace skelda
