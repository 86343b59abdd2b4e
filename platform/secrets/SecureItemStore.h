#pragma once

// The secret store the pairing token store files its secrets in: items looked up by
// {service, account}. Each operation ends with a SecretStoreStatus; a failure keeps what the store
// said about it as data. The four operations are the ones the token store needs and nothing more.

#include "platform/secrets/SecretBytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace skelda {

// How one operation of the store ended. Callers act on success and itemNotFound and pass every
// other case on unchanged.
enum class SecretStoreStatus : std::uint8_t {
    success,
    itemNotFound,
    notAvailable, // no secret store is reachable (no session bus, no Secret Service on it)
    locked,       // the item or its collection is locked and was not unlocked
    cancelled,    // the user dismissed the unlock prompt
    failed,       // the store answered with an error of its own
};

struct SecretStoreOutcome {
    SecretStoreStatus status = SecretStoreStatus::success;
    // What the store or the bus reported about a failure, as reported (a GError's message); empty
    // when it reported nothing.
    std::string detail;

    SecretStoreOutcome() = default;
    // From a status alone: what the store's own checks find (a locked item) says nothing more.
    SecretStoreOutcome(SecretStoreStatus ended, std::string reported = {})
        : status(ended), detail(std::move(reported)) {}

    bool operator==(const SecretStoreOutcome&) const = default;
};

// Lookup attributes of one item.
struct SecureItemQuery {
    std::string service;
    std::string account;

    bool operator==(const SecureItemQuery&) const = default;
};

struct SecureItemLookupResult {
    SecretStoreOutcome outcome{SecretStoreStatus::itemNotFound};
    // The item's data on success; none when the store returned no data.
    std::optional<SecretBytes> data;
};

class SecureItemStore {
public:
    virtual ~SecureItemStore() = default;

    // Replaces the data of the items matching `query`; itemNotFound when none matches.
    virtual SecretStoreOutcome update(const SecureItemQuery& query, std::span<const std::byte> data) = 0;
    // Adds an item with these attributes and data; readable only while the store is unlocked and
    // never synchronised off this machine.
    virtual SecretStoreOutcome add(const SecureItemQuery& query, std::span<const std::byte> data) = 0;
    // The data of one item matching `query`; itemNotFound when none matches.
    virtual SecureItemLookupResult lookup(const SecureItemQuery& query) = 0;
    // Deletes every item of `service`, whatever its account; itemNotFound when there was none.
    virtual SecretStoreOutcome deleteService(std::string_view service) = 0;
};

} // namespace skelda
