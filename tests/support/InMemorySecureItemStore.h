#pragma once

// A secure item store in memory for fault injection: each operation answers with an injected
// outcome when one is set (and then touches nothing), and otherwise behaves like the real store.
// Every call is counted so tests can prove the store was not touched.

#include "platform/secrets/SecureItemStore.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace skelda::testing {

class InMemorySecureItemStore final : public SecureItemStore {
public:
    struct Calls {
        int update = 0;
        int add = 0;
        int lookup = 0;
        int deleteService = 0;

        int total() const { return update + add + lookup + deleteService; }
    };

    // Injected outcomes; none means "behave normally".
    std::optional<SecretStoreOutcome> updateOutcome;
    std::optional<SecretStoreOutcome> addOutcome;
    std::optional<SecretStoreOutcome> lookupOutcome;
    std::optional<SecretStoreOutcome> deleteServiceOutcome;
    // When set, a successful lookup returns no data at all.
    bool lookupReturnsNoData = false;

    SecretStoreOutcome update(const SecureItemQuery& query, std::span<const std::byte> data) override {
        ++calls_.update;
        if (updateOutcome) {
            return *updateOutcome;
        }
        const auto it = items_.find(key(query));
        if (it == items_.end()) {
            return SecretStoreStatus::itemNotFound;
        }
        it->second = SecretBytes(data);
        return SecretStoreStatus::success;
    }

    SecretStoreOutcome add(const SecureItemQuery& query, std::span<const std::byte> data) override {
        ++calls_.add;
        if (addOutcome) {
            return *addOutcome;
        }
        // The token store adds only where update found nothing; a second item is a fault.
        if (!items_.emplace(key(query), SecretBytes(data)).second) {
            return {SecretStoreStatus::failed, "an item with these attributes exists"};
        }
        return SecretStoreStatus::success;
    }

    SecureItemLookupResult lookup(const SecureItemQuery& query) override {
        ++calls_.lookup;
        if (lookupOutcome) {
            return {*lookupOutcome, std::nullopt};
        }
        const auto it = items_.find(key(query));
        if (it == items_.end()) {
            return {SecretStoreStatus::itemNotFound, std::nullopt};
        }
        if (lookupReturnsNoData) {
            return {SecretStoreStatus::success, std::nullopt};
        }
        return {SecretStoreStatus::success, it->second};
    }

    SecretStoreOutcome deleteService(std::string_view service) override {
        ++calls_.deleteService;
        if (deleteServiceOutcome) {
            return *deleteServiceOutcome;
        }
        const auto erased =
            std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
        return erased == 0 ? SecretStoreStatus::itemNotFound : SecretStoreStatus::success;
    }

    // Direct access for arranging and inspecting the stored items.
    void put(const std::string& service, const std::string& account, std::string_view data) {
        items_.insert_or_assign({service, account}, SecretBytes(data));
    }
    std::optional<std::string> get(const std::string& service, const std::string& account) const {
        const auto it = items_.find({service, account});
        if (it == items_.end()) {
            return std::nullopt;
        }
        return std::string(it->second.view());
    }
    std::size_t size() const { return items_.size(); }
    const Calls& calls() const { return calls_; }

private:
    static std::pair<std::string, std::string> key(const SecureItemQuery& query) {
        return {query.service, query.account};
    }

    std::map<std::pair<std::string, std::string>, SecretBytes> items_;
    Calls calls_;
};

} // namespace skelda::testing
