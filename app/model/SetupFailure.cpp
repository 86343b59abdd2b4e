/*
 * Builds one failure value per way that setup can stop. Each factory sets the kind through the
 * private constructor and then fills only the details belonging to that kind, so the other fields
 * keep their defaults and comparison stays meaningful.
 */
#include "app/model/SetupFailure.h"

#include <utility>

namespace skelda {

SetupFailure SetupFailure::endpointUnreadable(bool blank) {
    SetupFailure failure(Kind::endpointUnreadable);
    failure.blankEndpoint_ = blank;
    return failure;
}

SetupFailure SetupFailure::refusedBy(const NLOSValidationError& error) {
    // Cases not matched below keep this kind, and the error is still stored with it.
    Kind kind = Kind::setupFailed;
    if (error.errorCase() == NLOSValidationError::Case::insecureEndpoint) {
        kind = Kind::endpointRefused;
    } else if (error.errorCase() == NLOSValidationError::Case::invalidPairingToken) {
        kind = Kind::tokenRefused;
    }
    SetupFailure failure(kind);
    failure.validation_ = error;
    return failure;
}

SetupFailure SetupFailure::refusedBy(const TokenStoreError& error) {
    // A validator refusal is tested first and takes the other overload, so a bad token gets the
    // same kind whichever error type carried it.
    if (const NLOSValidationError* validation = error.validationError()) {
        return refusedBy(*validation);
    }
    // Dereferenced unchecked: this relies on an error without a validation error holding a store
    // error.
    const PairingTokenStoreError& store = *error.storeError();
    if (store.errorCase() == PairingTokenStoreError::Case::invalidStoredValue) {
        return SetupFailure(Kind::storedTokenInvalid);
    }
    SetupFailure failure(Kind::secretStoreFailure);
    failure.secretStore_ = SecretStoreOutcome(store.status(), store.detail());
    return failure;
}

SetupFailure SetupFailure::trustFolderRefused(TrustAnchorError error, QString folder) {
    SetupFailure failure(Kind::trustFolderRefused);
    failure.trust_ = std::move(error);
    failure.trustFolder_ = std::move(folder);
    return failure;
}

SetupFailure SetupFailure::noStoredToken() {
    return SetupFailure(Kind::noStoredToken);
}

SetupFailure SetupFailure::tokenRemovalFailed(SecretStoreOutcome outcome) {
    SetupFailure failure(Kind::tokenRemovalFailed);
    failure.secretStore_ = std::move(outcome);
    return failure;
}

SetupFailure SetupFailure::setupFailed() {
    return SetupFailure(Kind::setupFailed);
}

} // namespace skelda
