#pragma once

// A secure item store in memory for fault injection: each operation answers with an injected
// status when one is set (and then touches nothing), and otherwise behaves like the real store.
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
        int copyMatching = 0;
        int deleteService = 0;

        int total() const { return update + add + copyMatching + deleteService; }
    };

    // Injected outcomes; none means "behave normally".
    std::optional<SecureItemStatus> updateStatus;
    std::optional<SecureItemStatus> addStatus;
    std::optional<SecureItemStatus> copyMatchingStatus;
    std::optional<SecureItemStatus> deleteServiceStatus;
    // When set, a successful copyMatching returns no data at all.
    bool copyMatchingReturnsNoData = false;

    SecureItemStatus update(const SecureItemQuery& lookup, std::span<const std::byte> data) override {
        ++calls_.update;
        if (updateStatus) {
            return *updateStatus;
        }
        const auto it = items_.find(key(lookup));
        if (it == items_.end()) {
            return SecureItemStatusCode::itemNotFound;
        }
        it->second = SecretBytes(data);
        return SecureItemStatusCode::success;
    }

    SecureItemStatus add(const SecureItemQuery& lookup, std::span<const std::byte> data) override {
        ++calls_.add;
        if (addStatus) {
            return *addStatus;
        }
        // The platform refuses a duplicate (errSecDuplicateItem).
        if (!items_.emplace(key(lookup), SecretBytes(data)).second) {
            return -25299;
        }
        return SecureItemStatusCode::success;
    }

    SecureItemCopyResult copyMatching(const SecureItemQuery& lookup) override {
        ++calls_.copyMatching;
        if (copyMatchingStatus) {
            return {*copyMatchingStatus, std::nullopt};
        }
        const auto it = items_.find(key(lookup));
        if (it == items_.end()) {
            return {SecureItemStatusCode::itemNotFound, std::nullopt};
        }
        if (copyMatchingReturnsNoData) {
            return {SecureItemStatusCode::success, std::nullopt};
        }
        return {SecureItemStatusCode::success, it->second};
    }

    SecureItemStatus deleteService(std::string_view service) override {
        ++calls_.deleteService;
        if (deleteServiceStatus) {
            return *deleteServiceStatus;
        }
        const auto erased =
            std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
        return erased == 0 ? SecureItemStatusCode::itemNotFound : SecureItemStatusCode::success;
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
    static std::pair<std::string, std::string> key(const SecureItemQuery& lookup) {
        return {lookup.service, lookup.account};
    }

    std::map<std::pair<std::string, std::string>, SecretBytes> items_;
    Calls calls_;
};

} // namespace skelda::testing
