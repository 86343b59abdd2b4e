#pragma once

// Why connecting (or forgetting the stored tokens) stopped before any stream started, as the part
// that refused it reported it: the case and its parameters. The screen's sentences are made from
// it where they are shown (presentation/SetupFailureText); the model's status line is the fixed
// text of the case. A plain value; the default one is no failure.

#include "core/wire/NLOSValidationError.h"
#include "platform/secrets/PairingTokenStoreError.h"
#include "platform/secrets/SecureItemStore.h"
#include "platform/stream/TrustAnchorStore.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

namespace skelda {

class SetupFailure {
    Q_GADGET
    QML_VALUE_TYPE(setupFailure)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(skelda::SetupFailure::Kind kind READ kind CONSTANT)

public:
    enum class Kind : std::uint8_t {
        none,
        endpointUnreadable, // the endpoint text is empty or not a URL
        endpointRefused,    // the validator refused the endpoint: endpointRule()
        noStoredToken,      // no token typed and none stored for the endpoint's authority
        tokenRefused,       // the validator refused the typed token: tokenRule()
        secretStoreFailure, // the Secret Service failed or is unreachable: secretStore()
        storedTokenInvalid, // the stored token is unreadable or breaks the token rule
        trustFolderRefused, // the trust anchor folder or a file in it: trustAnchorError()
        tokenRemovalFailed, // deleting the stored tokens failed: secretStore()
        setupFailed,        // anything else the connection refused
    };
    Q_ENUM(Kind)

    SetupFailure() = default;

    // `blank`: the text held nothing but white space.
    static SetupFailure endpointUnreadable(bool blank);
    // insecureEndpoint and invalidPairingToken by their rule; any other case as setupFailed.
    static SetupFailure refusedBy(const NLOSValidationError& error);
    // The validator's refusal as refusedBy, a store failure as secretStoreFailure or
    // storedTokenInvalid.
    static SetupFailure refusedBy(const TokenStoreError& error);
    // `folder`: where the anchors are kept.
    static SetupFailure trustFolderRefused(TrustAnchorError error, QString folder);
    static SetupFailure noStoredToken();
    static SetupFailure tokenRemovalFailed(SecretStoreOutcome outcome);
    static SetupFailure setupFailed();

    bool present() const noexcept { return kind_ != Kind::none; }
    Kind kind() const noexcept { return kind_; }
    bool blankEndpoint() const noexcept { return blankEndpoint_; }
    // The validator's error of endpointRefused and tokenRefused.
    const std::optional<NLOSValidationError>& validationError() const noexcept { return validation_; }
    // How the secret store ended for secretStoreFailure and tokenRemovalFailed.
    const SecretStoreOutcome& secretStore() const noexcept { return secretStore_; }
    const std::optional<TrustAnchorError>& trustAnchorError() const noexcept { return trust_; }
    const QString& trustFolder() const noexcept { return trustFolder_; }

    bool operator==(const SetupFailure&) const = default;

private:
    explicit SetupFailure(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::none;
    bool blankEndpoint_ = false;
    std::optional<NLOSValidationError> validation_;
    SecretStoreOutcome secretStore_;
    std::optional<TrustAnchorError> trust_;
    QString trustFolder_;
};

} // namespace skelda
