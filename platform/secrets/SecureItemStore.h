#pragma once

// The secure item store the pairing token store files its secrets in: generic-password items
// looked up by {service, account}. Outcomes are platform status codes: 0 for success, −25300 when
// no item matched, anything else a failure that callers pass on unchanged. The four operations are
// the ones the token store needs and nothing more.

#include "platform/secrets/SecretBytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skelda {

using SecureItemStatus = std::int32_t;

// The codes the store's own implementations report. Callers only ever distinguish success and
// itemNotFound from "anything else".
namespace SecureItemStatusCode {
inline constexpr SecureItemStatus success = 0;
inline constexpr SecureItemStatus itemNotFound = -25300;
// No secret store is reachable (no session bus, no Secret Service on it).
inline constexpr SecureItemStatus notAvailable = -25291;
// The item or its collection is locked and was not unlocked.
inline constexpr SecureItemStatus interactionNotAllowed = -25308;
// The user dismissed the unlock prompt.
inline constexpr SecureItemStatus userCanceled = -128;
// The store answered with an error of its own.
inline constexpr SecureItemStatus internalComponent = -2070;
} // namespace SecureItemStatusCode

// Lookup attributes of one item.
struct SecureItemQuery {
    std::string service;
    std::string account;

    bool operator==(const SecureItemQuery&) const = default;
};

struct SecureItemCopyResult {
    SecureItemStatus status = SecureItemStatusCode::itemNotFound;
    // The item's data when status is success; none when the store returned no data.
    std::optional<SecretBytes> data;
};

class SecureItemStore {
public:
    virtual ~SecureItemStore() = default;

    // Replaces the data of the items matching `lookup`; itemNotFound when none matches.
    virtual SecureItemStatus update(const SecureItemQuery& lookup, std::span<const std::byte> data) = 0;
    // Adds an item with these attributes and data; readable only while the store is unlocked and
    // never synchronised off this machine.
    virtual SecureItemStatus add(const SecureItemQuery& lookup, std::span<const std::byte> data) = 0;
    // The data of one item matching `lookup`; itemNotFound when none matches.
    virtual SecureItemCopyResult copyMatching(const SecureItemQuery& lookup) = 0;
    // Deletes every item of `service`, whatever its account; itemNotFound when there was none.
    virtual SecureItemStatus deleteService(std::string_view service) = 0;
};

} // namespace skelda
