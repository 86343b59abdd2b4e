#pragma once

// Failures of the pairing token store itself (as opposed to the validator refusing the endpoint or
// the token). The secret store's outcome travels in the value but never appears in the text.

#include "core/wire/NLOSValidationError.h"
#include "platform/secrets/SecureItemStore.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace skelda {

class PairingTokenStoreError {
public:
    enum class Case : std::uint8_t {
        secretStoreFailure, // the Secret Service answered with a failure, or none was reachable
        invalidStoredValue, // the stored data is missing, not UTF-8, or breaks the token rule
    };

    static PairingTokenStoreError secretStoreFailure(SecretStoreOutcome outcome) {
        return PairingTokenStoreError(Case::secretStoreFailure, std::move(outcome));
    }
    static PairingTokenStoreError invalidStoredValue() {
        return PairingTokenStoreError(Case::invalidStoredValue, SecretStoreStatus::success);
    }

    Case errorCase() const noexcept { return case_; }
    // How the secret store's operation ended: a failure for secretStoreFailure, success for
    // invalidStoredValue (the store answered; what it held was wrong).
    SecretStoreStatus status() const noexcept { return outcome_.status; }
    // What the store said about its failure; empty when it said nothing.
    const std::string& detail() const noexcept { return outcome_.detail; }
    std::string errorDescription() const;

    bool operator==(const PairingTokenStoreError&) const = default;

private:
    PairingTokenStoreError(Case c, SecretStoreOutcome outcome) : case_(c), outcome_(std::move(outcome)) {}

    Case case_;
    SecretStoreOutcome outcome_;
};

// What save and load fail with: the validator's refusal of the endpoint or token (reported before
// the store is touched) or a failure of the store.
class TokenStoreError {
public:
    TokenStoreError(NLOSValidationError error) : error_(std::move(error)) {}
    TokenStoreError(PairingTokenStoreError error) : error_(std::move(error)) {}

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
