/*
 * Stores, replaces, reads and deletes small secrets through libsecret's blocking calls. Each
 * operation first obtains the service connection and builds an attribute table, then either
 * searches and works on the items found or, when adding, stores directly. A step that does not
 * succeed returns its outcome at once, so later steps can rely on a connection and a finished
 * search. Apart from the constant schema nothing is kept between calls; the GLib objects obtained
 * on the way sit in smart pointers, which release them on every return path.
 */
#include "platform/secrets/SecretServiceItemStore.h"

#include <libsecret/secret.h>
#include <memory>

namespace skelda {

namespace {

using Status = SecretStoreStatus;

// Built once, on first use, and shared by searching and storing, so that both agree on the schema
// name. SECRET_SCHEMA_NONE leaves name matching on: an item with equal attributes under another
// schema name is not found. The entry with the null name ends the attribute list.
const SecretSchema& pairingSchema() {
    static const SecretSchema schema = {
        SecretServiceItemStore::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {SecretServiceItemStore::serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {SecretServiceItemStore::accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// Frees the list nodes and drops the reference held on each item. GLib's empty list is a null
// pointer, so a null ItemListPtr simply means no items.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Receives a GError out-parameter and owns what it receives.
class ErrorSlot {
public:
    // GLib expects the location to hold null when a call starts, so a slot serves one call, or
    // another only after take().
    GError** out() noexcept { return &raw_; }
    ErrorPtr take() noexcept {
        ErrorPtr owned(raw_);
        // Without this reset the destructor would free the error a second time, after its new
        // owner.
        raw_ = nullptr;
        return owned;
    }
    ~ErrorSlot() {
        if (raw_ != nullptr) {
            g_error_free(raw_);
        }
    }

private:
    GError* raw_ = nullptr;
};

// An error code has meaning only inside its domain, so the domain is compared before the code.
// Codes not listed here, and errors of other domains, end as failed.
Status statusFor(const GError* error) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return Status::locked;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED:
            return Status::cancelled;
        case G_IO_ERROR_NOT_FOUND:
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_CONNECTION_CLOSED:
            return Status::notAvailable;
        default:
            return Status::failed;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return Status::notAvailable;
        default:
            return Status::failed;
        }
    }
    return Status::failed;
}

// A failure as libsecret reported it; `error` may be null when a call failed without saying why.
SecretStoreOutcome failureFrom(const GError* error) {
    if (error == nullptr) {
        return Status::failed;
    }
    // The message is copied, so the outcome stays valid after the GError is freed.
    return {statusFor(error), error->message != nullptr ? std::string(error->message) : std::string()};
}

// The process's connection to the Secret Service; failure means none is reachable.
SecretStoreOutcome connect(ServicePtr& service) {
    ErrorSlot error;
    // Every failure to connect becomes notAvailable, whatever the error's domain; statusFor is not
    // consulted.
    service.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
    if (!service) {
        const auto failure = error.take();
        return {Status::notAvailable, failure && failure->message != nullptr ? failure->message : ""};
    }
    return Status::success;
}

// The hash table borrows the strings; they outlive every call it is passed to.
AttributesPtr attributesFor(const std::string& service, const std::string* account) {
    // No destroy functions are given, so releasing the table leaves the borrowed strings alone.
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(SecretServiceItemStore::serviceAttribute),
                        const_cast<char*>(service.c_str()));
    // Leaving the account out widens the match: service "a" alone finds both {a, x} and {a, y}.
    if (account != nullptr) {
        g_hash_table_insert(attributes.get(), const_cast<char*>(SecretServiceItemStore::accountAttribute),
                            const_cast<char*>(account->c_str()));
    }
    return attributes;
}

// Matching items of our schema; with unlock, locked ones are offered to the user for unlocking.
SecretStoreOutcome search(SecretService* service, GHashTable* attributes, int flags, ItemListPtr& items) {
    ErrorSlot error;
    items.reset(secret_service_search_sync(service, &pairingSchema(), attributes,
                                           static_cast<SecretSearchFlags>(flags), nullptr, error.out()));
    // A null list can mean no match or a failed call, so the error decides. Without an error the
    // empty list goes back as success, and the callers turn it into itemNotFound.
    if (auto failure = error.take()) {
        items.reset();
        return failureFrom(failure.get());
    }
    return Status::success;
}

bool anyLocked(GList* items) {
    for (GList* node = items; node != nullptr; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
            return true;
        }
    }
    return false;
}

// The value is copied into libsecret's non-pageable memory, which is wiped when released.
ValuePtr secretValue(std::span<const std::byte> data) {
    // The explicit length keeps zero bytes inside the data and makes a terminator unnecessary.
    return ValuePtr(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                     static_cast<gssize>(data.size()), "text/plain"));
}

} // namespace

SecretStoreOutcome SecretServiceItemStore::update(const SecureItemQuery& query,
                                                  std::span<const std::byte> data) {
    ServicePtr service;
    if (auto outcome = connect(service); outcome.status != Status::success) {
        return outcome;
    }
    const auto attributes = attributesFor(query.service, &query.account);
    ItemListPtr items;
    // SECRET_SEARCH_ALL asks for every match; without it one duplicate would be replaced and the
    // others would keep the old data.
    if (auto outcome =
            search(service.get(), attributes.get(), SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, items);
        outcome.status != Status::success) {
        return outcome;
    }
    if (!items) {
        return Status::itemNotFound;
    }
    // Checked over the whole list before the first write, so one item still locked leaves all of
    // them unchanged.
    if (anyLocked(items.get())) {
        return Status::locked;
    }
    const auto value = secretValue(data);
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        ErrorSlot error;
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, error.out())) {
            // The temporary ErrorPtr lives until the end of this statement, long enough for the
            // message to be copied. Items earlier in the list keep the new data: if the second of
            // three fails, the first is already replaced and the third untouched.
            return failureFrom(error.take().get());
        }
    }
    return Status::success;
}

SecretStoreOutcome SecretServiceItemStore::add(const SecureItemQuery& query,
                                               std::span<const std::byte> data) {
    ServicePtr service;
    if (auto outcome = connect(service); outcome.status != Status::success) {
        return outcome;
    }
    const auto attributes = attributesFor(query.service, &query.account);
    const std::string label = std::string(labelPrefix) + query.account;
    const auto value = secretValue(data);
    ErrorSlot error;
    // No search comes first: libsecret updates an item of the collection whose attributes already
    // match rather than adding a second one.
    if (!secret_service_store_sync(service.get(), &pairingSchema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                   error.out())) {
        return failureFrom(error.take().get());
    }
    return Status::success;
}

SecureItemLookupResult SecretServiceItemStore::lookup(const SecureItemQuery& query) {
    ServicePtr service;
    if (auto outcome = connect(service); outcome.status != Status::success) {
        return {std::move(outcome), std::nullopt};
    }
    const auto attributes = attributesFor(query.service, &query.account);
    ItemListPtr items;
    // Without SECRET_SEARCH_ALL at most one match comes back, so looking at the head of the list
    // is enough.
    if (auto outcome =
            search(service.get(), attributes.get(), SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, items);
        outcome.status != Status::success) {
        return {std::move(outcome), std::nullopt};
    }
    if (!items) {
        return {Status::itemNotFound, std::nullopt};
    }
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) {
        return {Status::locked, std::nullopt};
    }
    // The getter returns a new reference, which ValuePtr releases, or null when the search did not
    // load the secret. In that case it is loaded explicitly and asked for once more.
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        ErrorSlot error;
        if (!secret_item_load_secret_sync(item, nullptr, error.out())) {
            return {failureFrom(error.take().get()), std::nullopt};
        }
        value.reset(secret_item_get_secret(item));
    }
    // The item exists and loading reported no error, so this is success without data, not
    // itemNotFound.
    if (!value) {
        return {Status::success, std::nullopt};
    }
    gsize length = 0;
    // The bytes belong to value, which outlives the building of the result. Taking the length from
    // libsecret reads data with zero bytes whole.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {Status::success, SecretBytes(std::as_bytes(std::span(bytes, length)))};
}

SecretStoreOutcome SecretServiceItemStore::deleteService(std::string_view service) {
    ServicePtr connection;
    if (auto outcome = connect(connection); outcome.status != Status::success) {
        return outcome;
    }
    // A string_view need not end in a zero byte, but the attribute table takes C strings. The copy
    // must live until the search is done.
    const std::string serviceName(service);
    const auto attributes = attributesFor(serviceName, nullptr);
    ItemListPtr items;
    if (auto outcome =
            search(connection.get(), attributes.get(), SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, items);
        outcome.status != Status::success) {
        return outcome;
    }
    if (!items) {
        return Status::itemNotFound;
    }
    // A locked item that stayed locked would survive; that is a failure, not a success.
    if (anyLocked(items.get())) {
        return Status::locked;
    }
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        ErrorSlot error;
        if (!secret_item_delete_sync(item, nullptr, error.out())) {
            // Stops at the first failure; items deleted before it stay deleted, and a repeated
            // call finds only the rest.
            return failureFrom(error.take().get());
        }
    }
    return Status::success;
}

} // namespace skelda
