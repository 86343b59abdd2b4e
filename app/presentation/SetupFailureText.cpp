/*
 * Turns a typed setup failure into what the screen shows: a status sentence, an optional second
 * line with the detail, and the input field the failure belongs to. The three public functions
 * each switch on the failure's kind and keep no state, so they can be called in any order. For a
 * refused endpoint, a refused token or a secret store error, the reason comes from helpers that
 * switch again on the narrower rule or status. An empty string means there is no text to show.
 */
#include "app/presentation/SetupFailureText.h"

#include "core/stream/StreamFailureReason.h"
#include "platform/system/PlatformWords.h"

namespace skelda {
namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Has no default branch, so a compiler with switch warnings on can point out a rule that was added
// without a sentence. The return after the switch covers a value outside the enumerators.
QString endpointRuleText(EndpointRule rule) {
    switch (rule) {
    case EndpointRule::tooLong:
        return QStringLiteral("The address is longer than 2,048 bytes.");
    case EndpointRule::missingScheme:
        return QStringLiteral("Start the address with wss://.");
    case EndpointRule::schemeNotWss:
        return QStringLiteral("The scheme must be wss.");
    case EndpointRule::missingHost:
        return QStringLiteral("Add the pipeline's host name after wss://.");
    case EndpointRule::credentials:
        return QStringLiteral("Remove the user name and password from the address.");
    case EndpointRule::fragment:
        return QStringLiteral("Remove the fragment (from #) from the address.");
    case EndpointRule::wrongPath:
        return QStringLiteral("The path must be /api/v1/nlos/ws.");
    case EndpointRule::query:
        return QStringLiteral("Remove the query (from ?) from the address.");
    case EndpointRule::portOutOfRange:
        return QStringLiteral("The port must be between 1 and 65535.");
    }
    return {};
}

QString tokenRuleText(TokenRule rule) {
    switch (rule) {
    case TokenRule::tooShort:
        return QStringLiteral("The token is shorter than 32 characters.");
    case TokenRule::tooLong:
        return QStringLiteral("The token is longer than 512 characters.");
    case TokenRule::notVisibleAscii:
        return QStringLiteral("The token holds a space, a line break or a character beyond visible ASCII.");
    }
    return {};
}

// Gives a sentence for the outcomes the user can act on. Success and a missing item yield an empty
// string, because neither is an error of the store itself.
QString secretStoreText(const SecretStoreOutcome& outcome) {
    switch (outcome.status) {
    case SecretStoreStatus::notAvailable:
        return QStringLiteral("No Secret Service answers in this session; start the desktop's keyring (GNOME "
                              "Keyring, KWallet or KeePassXC) and try again.");
    case SecretStoreStatus::locked:
        return QStringLiteral("The keyring is locked; unlock it and try again.");
    case SecretStoreStatus::cancelled:
        return QStringLiteral("The keyring's unlock prompt was dismissed; try again to unlock it.");
    case SecretStoreStatus::failed:
        // The store's own words, bounded and with control characters replaced.
        return outcome.detail.empty() ? QStringLiteral("The keyring answered with an error; try again.")
                                      : QStringLiteral("The keyring said: %1")
                                            .arg(text(StreamFailureReason::boundedText(outcome.detail)));
    case SecretStoreStatus::success:
    case SecretStoreStatus::itemNotFound:
        break;
    }
    return {};
}

} // namespace

// Which accessor may be read depends on the kind: the validation error is dereferenced for a
// refused endpoint or token, the trust anchor error for a refused folder. A failure of those kinds
// must carry its error, as there is no check here.
QString setupFailureStatus(const SetupFailure& failure) {
    switch (failure.kind()) {
    case SetupFailure::Kind::none:
        return {};
    case SetupFailure::Kind::endpointUnreadable:
        return QStringLiteral("Enter a valid wss endpoint.");
    case SetupFailure::Kind::endpointRefused:
    case SetupFailure::Kind::tokenRefused:
        return text(failure.validationError()->errorDescription());
    case SetupFailure::Kind::noStoredToken:
        return QStringLiteral("Enter a pairing token. None is stored for this server authority.");
    case SetupFailure::Kind::secretStoreFailure:
        return QString::fromUtf8(PlatformWords::tokenStoreFailure);
    case SetupFailure::Kind::storedTokenInvalid:
        return text(PairingTokenStoreError::invalidStoredValue().errorDescription());
    case SetupFailure::Kind::trustFolderRefused:
        return failure.trustAnchorError()->errorDescription();
    case SetupFailure::Kind::tokenRemovalFailed:
        return QString::fromUtf8(PlatformWords::tokenRemovalFailed);
    // Leaves the switch for the general sentence at the end, which also serves a value outside the
    // enumerators.
    case SetupFailure::Kind::setupFailed:
        break;
    }
    return QStringLiteral("Connection setup failed closed.");
}

// Adds the detail to the status sentence. For example, a refused endpoint whose rule is
// schemeNotWss gives "The scheme must be wss." here, while the status takes the validation error's
// own description.
QString setupFailureReason(const SetupFailure& failure) {
    switch (failure.kind()) {
    case SetupFailure::Kind::endpointUnreadable:
        // A blank field has no stray characters to look for, so the status line stands alone.
        return failure.blankEndpoint()
                   ? QString()
                   : QStringLiteral("The address is not a URL; look for spaces or stray characters in it.");
    case SetupFailure::Kind::endpointRefused:
        return endpointRuleText(failure.validationError()->endpointRule());
    case SetupFailure::Kind::tokenRefused:
        return tokenRuleText(failure.validationError()->tokenRule());
    case SetupFailure::Kind::secretStoreFailure:
    // A failed removal and a failed store operation share the same outcome texts; the status
    // sentence is what tells them apart.
    case SetupFailure::Kind::tokenRemovalFailed:
        return secretStoreText(failure.secretStore());
    case SetupFailure::Kind::storedTokenInvalid:
        // Saving replaces the item of the authority, so connecting with a typed token mends it.
        return QStringLiteral(
            "Type the pairing token again; connecting stores it in place of the invalid one.");
    case SetupFailure::Kind::trustFolderRefused:
        return failure.trustFolder().isEmpty()
                   ? QString()
                   : QStringLiteral("The folder is %1.").arg(failure.trustFolder());
    // These kinds have no further detail to give, so the result is empty.
    case SetupFailure::Kind::none:
    case SetupFailure::Kind::noStoredToken:
    case SetupFailure::Kind::setupFailed:
        break;
    }
    return {};
}

// Groups the kinds by input field. A secret store failure counts as a token matter, but a failed
// token removal falls to the default and belongs to no field, although it has a reason text.
// Because of the default, a newly added kind also gets none until it is listed here.
SetupFailureField setupFailureField(const SetupFailure& failure) {
    switch (failure.kind()) {
    case SetupFailure::Kind::endpointUnreadable:
    case SetupFailure::Kind::endpointRefused:
        return SetupFailureField::endpoint;
    case SetupFailure::Kind::tokenRefused:
    case SetupFailure::Kind::secretStoreFailure:
    case SetupFailure::Kind::storedTokenInvalid:
        return SetupFailureField::token;
    default:
        return SetupFailureField::none;
    }
}

} // namespace skelda
