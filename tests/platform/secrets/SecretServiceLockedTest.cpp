// A locked keyring that cannot be unlocked (no prompt can be shown: this session has no display)
// makes every operation a secretStoreFailure at once. Its own binary: the keyring stays locked for
// the rest of the process.

#include "platform/secrets/PairingTokenStore.h"
#include "tests/support/SecretServiceFixture.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace skelda {
namespace {

void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    EXPECT_EQ(locked, 1) << (error != nullptr ? error->message : "");
    EXPECT_TRUE(secret_collection_get_locked(collection));
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

TEST(SecretServiceLockedTest, EveryOperationIsASecretStoreFailure) {
    auto secrets = testing::SecretServiceFixture::shared();
    ASSERT_TRUE(secrets.has_value()) << secrets.error();
    PairingTokenStore store("org.brinor.SkeldaNLOS.test.locked");
    const auto url = EndpointURL::parse("wss://pipeline.example/api/v1/nlos/ws").value();
    const std::string token(40, 'L');
    ASSERT_TRUE(store.save(token, url).has_value());

    lockDefaultCollection();

    const TokenStoreError locked(PairingTokenStoreError::secretStoreFailure(SecretStoreStatus::locked));
    EXPECT_EQ(store.load(url), unexpected(locked));
    EXPECT_EQ(store.save(std::string(40, 'M'), url), unexpected(locked));
    EXPECT_EQ(store.deleteAll(), unexpected(*locked.storeError()));
}

} // namespace
} // namespace skelda
