#pragma once

// The secure item store over the freedesktop Secret Service (GNOME Keyring, KWallet, KeePassXC)
// through libsecret. Items carry the schema below with the attributes "service" and "account",
// live in the default collection (unlocked with the user's session, stored on this machine only;
// the Secret Service has no synchronisation) and are labelled with the account, never the secret.
// Calls block while the service answers, including while an unlock prompt is open. Without a
// reachable Secret Service every call fails with notAvailable; there is no other fallback.
//
// libsecret outcomes map onto the store's statuses, each failure with the GError's message when
// there was one:
//   no session bus, no service on it ................................. notAvailable
//   item or collection still locked (prompt unavailable or refused) .. locked
//   operation cancelled (unlock prompt dismissed) .................... cancelled
//   any other error the service or D-Bus reports ..................... failed

#include "platform/secrets/SecureItemStore.h"

#include <string>
#include <string_view>

namespace skelda {

class SecretServiceItemStore final : public SecureItemStore {
public:
    // The xdg:schema of every item; only items of this schema are read, replaced or deleted.
    static constexpr const char* schemaName = "org.brinor.SkeldaNLOS.PairingToken";
    static constexpr const char* serviceAttribute = "service";
    static constexpr const char* accountAttribute = "account";
    static constexpr std::string_view labelPrefix = "Skelda NLOS pairing token for ";

    SecretStoreOutcome update(const SecureItemQuery& query, std::span<const std::byte> data) override;
    SecretStoreOutcome add(const SecureItemQuery& query, std::span<const std::byte> data) override;
    SecureItemLookupResult lookup(const SecureItemQuery& query) override;
    SecretStoreOutcome deleteService(std::string_view service) override;
};

} // namespace skelda
