/*
 * Gives store errors their display text, with TokenStoreError passing the call to whichever error
 * its variant holds.
 */
#include "platform/secrets/PairingTokenStoreError.h"

#include "platform/system/PlatformWords.h"

namespace skelda {

std::string PairingTokenStoreError::errorDescription() const {
    switch (case_) {
    case Case::secretStoreFailure:
        return PlatformWords::tokenStoreFailure;
    case Case::invalidStoredValue:
        return "The stored pairing token is invalid.";
    }
    // Reached only if case_ holds no named enumerator.
    return PlatformWords::tokenStoreFailure;
}

std::string TokenStoreError::errorDescription() const {
    return std::visit([](const auto& error) { return error.errorDescription(); }, error_);
}

} // namespace skelda
