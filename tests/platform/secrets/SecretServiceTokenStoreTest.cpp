// The token store against a real Secret Service: a GNOME Keyring on a private session bus.

#include "platform/secrets/PairingTokenStore.h"
#include "platform/secrets/SecretServiceItemStore.h"
#include "tests/support/SecretServiceFixture.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <string>
#include <vector>

namespace skelda {
namespace {

// The item layout as other Secret Service clients (secret-tool, Seahorse) see it.
const SecretSchema rawSchema = {
    "org.brinor.SkeldaNLOS.PairingToken",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Holds copies of its own, so it stays valid after the libsecret objects it was read from are
// released.
struct RawItem {
    std::string account;
    std::string label;
    std::string secret;
    std::string contentType;
};

// Builds the attributes for a search or a store. A null account leaves that attribute out, so a
// search then matches every account of the service. The table only borrows the character data, so
// both strings must outlive it; the caller releases the table.
GHashTable* attributes(const std::string& service, const std::string* account) {
    // Created without destroy functions, so releasing the table frees neither keys nor values.
    // That is what allows literals and borrowed strings, and the casts that drop const.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (account != nullptr) {
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    return table;
}

// Every item of the schema under `service`, read without the store.
std::vector<RawItem> rawItems(const std::string& service) {
    // GLib expects an error pointer to be null before a call that may set it.
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_NE(secrets, nullptr);
    // The expectation above records a failure but does not return, and a fatal assertion cannot be
    // used in a function that returns a value.
    if (secrets == nullptr) {
        g_error_free(error);
        return {};
    }
    GHashTable* query = attributes(service, nullptr);
    // Asking for all matches is what makes a duplicate visible, as libsecret otherwise returns
    // just the first. Loading the secrets in the same call is needed for the secret to be read
    // below.
    GList* found = secret_service_search_sync(
        secrets, &rawSchema, query,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    EXPECT_EQ(error, nullptr);
    std::vector<RawItem> items;
    for (GList* node = found; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        RawItem raw;
        // This returns a reference of our own, so the account is copied out before the table is
        // released.
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        raw.account = static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account"));
        g_hash_table_unref(itemAttributes);
        gchar* label = secret_item_get_label(item);
        raw.label = label;
        g_free(label);
        // Null when no secret was loaded; the secret and content type then stay empty.
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copies by length, so a NUL or bytes that are not UTF-8 come through unchanged.
            raw.secret.assign(bytes, length);
            raw.contentType = secret_value_get_content_type(value);
            secret_value_unref(value);
        }
        items.push_back(raw);
    }
    // Drops the list together with its reference to each item; the results hold copies by now.
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(query);
    g_object_unref(secrets);
    return items;
}

// Writes an item without going through the token store, whose save would refuse the malformed
// values needed here. Storing again under the same attributes replaces the item, so a loop over
// values leaves one item.
void storeRaw(const std::string& service, const std::string& account, std::string_view bytes) {
    GError* error = nullptr;
    // The length is passed explicitly because a string_view need not end in a NUL.
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GHashTable* table = attributes(service, &account);
    const bool stored = secret_password_storev_binary_sync(&rawSchema, table, SECRET_COLLECTION_DEFAULT,
                                                           "written by the test", value, nullptr, &error);
    EXPECT_TRUE(stored) << (error != nullptr ? error->message : "");
    if (error != nullptr) {
        g_error_free(error);
    }
    g_hash_table_unref(table);
    secret_value_unref(value);
}

using Loaded = Expected<std::optional<SecretBytes>, TokenStoreError>;
// A nullopt becomes a successful load without a token, not an error.
Loaded stored(std::optional<std::string> value) {
    return Loaded(value ? std::optional<SecretBytes>(SecretBytes(*value)) : std::nullopt);
}

EndpointURL endpoint(std::string_view text) {
    return EndpointURL::parse(text).value();
}

const std::string token = "first-token-0123456789abcdefghijklmnop";
// Every visible ASCII byte, so nothing is quoted, escaped or re-encoded on the way.
const std::string everyVisibleByte = [] {
    std::string all;
    // Covers 0x21 to 0x7E, which is 94 characters. The loop ends with c at 0x7F, which still fits
    // a signed char.
    for (char c = 0x21; c <= 0x7E; ++c) {
        all += c;
    }
    return all;
}();

class SecretServiceTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto secrets = testing::SecretServiceFixture::shared();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without a keyring or dereferences an empty store.
        ASSERT_TRUE(secrets.has_value()) << secrets.error();
        // Each test has a service of its own, so tests of one process do not see each other's items.
        service = std::string("org.brinor.SkeldaNLOS.test.") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        store.emplace(service);
    }

    std::string service;
    // Optional because the service name is known only once SetUp runs.
    std::optional<PairingTokenStore> store;
};

TEST_F(SecretServiceTokenStoreTest, LoadWithNothingStoredIsNone) {
    const auto loaded = store->load(endpoint("wss://pipeline.example/api/v1/nlos/ws"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().errorDescription();
    EXPECT_EQ(*loaded, std::nullopt);
}

TEST_F(SecretServiceTokenStoreTest, HostCaseAndDefaultPortShareOneItemHoldingTheBytesUnchanged) {
    // Saved with an upper-case host and no port, then loaded with a lower-case host and :443. Both
    // must lead to the account "pipeline.example:443".
    ASSERT_TRUE(store->save(everyVisibleByte, endpoint("wss://PIPELINE.EXAMPLE/api/v1/nlos/ws")).has_value());

    const auto loaded = store->load(endpoint("wss://pipeline.example:443/api/v1/nlos/ws"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().errorDescription();
    EXPECT_EQ(loaded, stored(everyVisibleByte));

    // Reads the item as another client would, which pins the account, content type and label as
    // well as the secret.
    const auto items = rawItems(service);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].account, "pipeline.example:443");
    EXPECT_EQ(items[0].secret, everyVisibleByte);
    EXPECT_EQ(items[0].contentType, "text/plain");
    EXPECT_EQ(items[0].label, "Skelda NLOS pairing token for pipeline.example:443");
}

TEST_F(SecretServiceTokenStoreTest, SavingTwiceLeavesOneItemWithTheSecondToken) {
    const auto url = endpoint("wss://pipeline.example:8443/api/v1/nlos/ws");
    ASSERT_TRUE(store->save(token, url).has_value());
    ASSERT_TRUE(store->save(everyVisibleByte, url).has_value());

    // The raw search returns every match, so a second item beside the first would show here even
    // if loading happened to pick the right one.
    const auto items = rawItems(service);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, everyVisibleByte);
    EXPECT_EQ(store->load(url), stored(everyVisibleByte));
}

TEST_F(SecretServiceTokenStoreTest, DeleteAllRemovesEveryAuthorityOfTheServiceAndNothingElse) {
    EXPECT_TRUE(store->deleteAll().has_value()) << "nothing stored is not an error";

    // Extends the tested service name, so a deletion that matched by prefix would remove this item
    // too and fail the test.
    const std::string otherService = service + ".other";
    ASSERT_TRUE(store->save(token, endpoint("wss://a.example/api/v1/nlos/ws")).has_value());
    ASSERT_TRUE(store->save(token, endpoint("wss://b.example:9443/api/v1/nlos/ws")).has_value());
    // Same endpoint and token as an item to be deleted; the service attribute alone sets them
    // apart.
    ASSERT_TRUE(PairingTokenStore(otherService).save(token, endpoint("wss://a.example/api/v1/nlos/ws")));
    ASSERT_EQ(rawItems(service).size(), 2u);

    const auto deleted = store->deleteAll();
    ASSERT_TRUE(deleted.has_value()) << deleted.error().errorDescription();
    EXPECT_TRUE(rawItems(service).empty());
    const auto others = rawItems(otherService);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].secret, token);
    // Deleting again, after the items are gone, succeeds just as it did before the first save.
    EXPECT_TRUE(store->deleteAll().has_value());
}

TEST_F(SecretServiceTokenStoreTest, AStoredValueBreakingTheRuleIsInvalidAndLeftInPlace) {
    const std::pair<const char*, std::string> cases[] = {
        {"too short", "short"},
        {"a blank", "a token with blanks in it, long enough to pass"},
        {"not UTF-8", std::string(40, 'a') + "\xff"},
    };
    // Leads to the account "pipeline.example:443", so the store looks up the very item written raw
    // below.
    const auto url = endpoint("wss://pipeline.example/api/v1/nlos/ws");
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        storeRaw(service, "pipeline.example:443", value);
        EXPECT_EQ(store->load(url),
                  unexpected(TokenStoreError(PairingTokenStoreError::invalidStoredValue())));
        // Loading may report the value but not remove or rewrite it, so the raw bytes are compared
        // afterwards.
        const auto items = rawItems(service);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].secret, value);
    }
}

} // namespace
} // namespace skelda
