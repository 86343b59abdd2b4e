/*
 * Runs the pairing token store against an in-memory item store, so that failures and malformed
 * stored values can be produced at will. Tests act through save, load and deleteAll, then compare
 * the result with the raw items, which are keyed by service and account. Both sides share one item
 * store: the token store works on it while the test reads its call counts or sets an outcome to
 * inject. The failure test resets each injected outcome before the next step, so that one call at
 * a time fails.
 */
#include "platform/secrets/PairingTokenStore.h"

#include "tests/support/InMemorySecureItemStore.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace skelda {
namespace {

using testing::InMemorySecureItemStore;

// Raw lookups in the item store use this as the first half of the key; the first test pins it to
// the name the application uses.
constexpr const char* service = "org.brinor.SkeldaNLOS.pairing";
// Forty characters, inside the accepted length: the tests below have 31 refused on saving, and 31
// and 513 refused on loading.
const std::string token(40, 'T');
// Differs from the other token, so an overwrite shows, and holds punctuation that quoting or
// escaping would alter.
const std::string otherToken = "0123456789abcdefghijklmnopqrstuvwxyz!#$%&'()*+,-./:;<=>?@[]^_`{|}~";

using Loaded = Expected<std::optional<SecretBytes>, TokenStoreError>;
// Builds the result a successful load is compared with. nullopt gives a success that holds no
// token, which is not equal to any error.
Loaded stored(std::optional<std::string> value) {
    return Loaded(value ? std::optional<SecretBytes>(SecretBytes(*value)) : std::nullopt);
}

EndpointURL endpoint(std::string_view text) {
    return EndpointURL::parse(text).value();
}

// Names no port, so its account is "pipeline.example:443".
const EndpointURL pipeline = endpoint("wss://pipeline.example/api/v1/nlos/ws");

// Every way the secret store can fail, with and without what it said about it.
const SecretStoreOutcome failures[] = {
    {SecretStoreStatus::notAvailable, "Could not connect: No such file or directory"},
    {SecretStoreStatus::locked},
    {SecretStoreStatus::cancelled},
    {SecretStoreStatus::failed,
     "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Message recipient disconnected"},
    {SecretStoreStatus::failed},
};

// GoogleTest builds a new fixture for each test, so every test starts with no items and with call
// counts of zero.
class PairingTokenStoreTest : public ::testing::Test {
protected:
    // Must stay declared before the store: members are initialised in declaration order, and the
    // store's initialiser reads this pointer.
    std::shared_ptr<InMemorySecureItemStore> items = std::make_shared<InMemorySecureItemStore>();
    PairingTokenStore store{service, items};
};

// Pins the service name, because tokens filed under one name are not found under another.
TEST_F(PairingTokenStoreTest, ApplicationServiceName) {
    EXPECT_EQ(PairingTokenStore::applicationService, "org.brinor.SkeldaNLOS.pairing");
    EXPECT_EQ(store.service(), service);
}

// The outer result tells success from failure, the inner optional tells a token from none; both
// are checked.
TEST_F(PairingTokenStoreTest, LoadWithNothingStoredIsNoneNotAnError) {
    const auto loaded = store.load(pipeline);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, std::nullopt);
}

TEST_F(PairingTokenStoreTest, FilesTheTokenUnderTheCredentialAccount) {
    // The account is the lower-case host with the port filled in: "PIPELINE.Example" without a
    // port becomes "pipeline.example:443", which the explicit :443 below finds again.
    ASSERT_TRUE(store.save(token, endpoint("wss://PIPELINE.Example/api/v1/nlos/ws")).has_value());
    EXPECT_EQ(items->get(service, "pipeline.example:443"), token);
    EXPECT_EQ(store.load(endpoint("wss://pipeline.example:443/api/v1/nlos/ws")), stored(token));

    // The same host on port 8443 is another account, so this adds a second item and leaves the
    // first token as it was.
    ASSERT_TRUE(store.save(otherToken, endpoint("wss://Pipeline.example:8443/api/v1/nlos/ws")).has_value());
    EXPECT_EQ(items->get(service, "pipeline.example:8443"), otherToken);
    EXPECT_EQ(items->size(), 2u);
    EXPECT_EQ(store.load(pipeline), stored(token));
}

// A save tries an update first and adds only when there was no item to update. The counts
// therefore go from one update and one add to two updates and still one add.
TEST_F(PairingTokenStoreTest, SavingAgainUpdatesTheOneItemInsteadOfAddingAnother) {
    ASSERT_TRUE(store.save(token, pipeline).has_value());
    EXPECT_EQ(items->calls().update, 1);
    EXPECT_EQ(items->calls().add, 1);

    ASSERT_TRUE(store.save(otherToken, pipeline).has_value());
    EXPECT_EQ(items->calls().update, 2);
    EXPECT_EQ(items->calls().add, 1);
    EXPECT_EQ(items->size(), 1u);
    EXPECT_EQ(store.load(pipeline), stored(otherToken));
}

TEST_F(PairingTokenStoreTest, RefusedInputTouchesNothing) {
    const EndpointURL insecure = endpoint("ws://pipeline.example/api/v1/nlos/ws");
    const struct {
        const char* name;
        std::string token;
        EndpointURL endpoint;
        NLOSValidationError expected;
    } saves[] = {
        {"31 characters", std::string(31, 'a'), pipeline,
         NLOSValidationError::invalidPairingToken(TokenRule::tooShort)},
        {"a space", std::string(20, 'a') + " " + std::string(20, 'a'), pipeline,
         NLOSValidationError::invalidPairingToken(TokenRule::notVisibleAscii)},
        {"insecure endpoint", token, insecure,
         NLOSValidationError::insecureEndpoint(EndpointRule::schemeNotWss)},
        // The token rule runs first.
        {"both wrong", "short", insecure, NLOSValidationError::invalidPairingToken(TokenRule::tooShort)},
    };
    // The expected error is the validator's own, wrapped in the store's error type, so callers can
    // still tell which rule was broken.
    for (const auto& c : saves) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.save(c.token, c.endpoint), unexpected(TokenStoreError(c.expected)));
    }
    // Loading applies the endpoint rule too, before any lookup.
    EXPECT_EQ(store.load(insecure),
              unexpected(TokenStoreError(NLOSValidationError::insecureEndpoint(EndpointRule::schemeNotWss))));
    EXPECT_EQ(store.load(endpoint("wss://user@pipeline.example/api/v1/nlos/ws")),
              unexpected(TokenStoreError(NLOSValidationError::insecureEndpoint(EndpointRule::credentials))));
    // No call at all, not even a lookup, may have reached the item store for refused input.
    EXPECT_EQ(items->calls().total(), 0);
    EXPECT_EQ(items->size(), 0u);
}

TEST_F(PairingTokenStoreTest, EveryFailureOnEveryCallIsASecretStoreFailureCarryingIt) {
    for (const SecretStoreOutcome& outcome : failures) {
        SCOPED_TRACE(static_cast<int>(outcome.status));
        SCOPED_TRACE(outcome.detail);
        const auto failure = PairingTokenStoreError::secretStoreFailure(outcome);
        const TokenStoreError expected(failure);

        // The counts keep growing over the rounds of the loop, so this round is measured against a
        // copy taken at its start.
        InMemorySecureItemStore::Calls before = items->calls();
        items->updateOutcome = outcome;
        EXPECT_EQ(store.save(token, pipeline), unexpected(expected));
        EXPECT_EQ(items->calls().add, before.add) << "add must not follow a failed update";
        items->updateOutcome.reset();

        // With the update no longer overridden, it finds no item and the save goes on to the add,
        // which now fails.
        items->addOutcome = outcome;
        EXPECT_EQ(store.save(token, pipeline), unexpected(expected));
        items->addOutcome.reset();
        // Also a precondition for the next round: were an item left behind, its save would update
        // that item and never reach the add.
        EXPECT_EQ(items->size(), 0u);

        items->lookupOutcome = outcome;
        EXPECT_EQ(store.load(pipeline), unexpected(expected));
        items->lookupOutcome.reset();

        // Deleting takes no endpoint or token to validate, so its error is the plain store error
        // and not the wrapped one.
        items->deleteServiceOutcome = outcome;
        EXPECT_EQ(store.deleteAll(), unexpected(failure));
        items->deleteServiceOutcome.reset();

        // Status and detail are kept for the caller, while the description stays the same fixed
        // text for every failure.
        EXPECT_EQ(failure.status(), outcome.status);
        EXPECT_EQ(failure.detail(), outcome.detail);
        EXPECT_EQ(failure.errorDescription(), "The pairing token could not be accessed in the keyring.");
        EXPECT_EQ(expected.errorDescription(), "The pairing token could not be accessed in the keyring.");
    }
}

TEST_F(PairingTokenStoreTest, AStoredValueBreakingTheTokenRuleIsInvalidAndStaysStored) {
    // The NUL is added as a string of length one, since a "\0" literal would be read as an empty C
    // string.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"31 bytes", std::string(31, 'a')},
        {"513 bytes", std::string(513, 'a')},
        {"a line break", std::string(40, 'a') + "\n"},
        {"not UTF-8", std::string(40, 'a') + "\xff\xfe"},
        {"UTF-8 beyond ASCII", std::string(40, 'a') + "\xc3\xa9"},
        {"a NUL byte", std::string(20, 'a') + std::string(1, '\0') + std::string(20, 'a')},
    };
    const PairingTokenStoreError invalid = PairingTokenStoreError::invalidStoredValue();
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        items->put(service, "pipeline.example:443", value);
        EXPECT_EQ(store.load(pipeline), unexpected(TokenStoreError(invalid)));
        // Loading must neither delete nor repair the bad value.
        EXPECT_EQ(items->get(service, "pipeline.example:443"), value);
    }
    // The stored token is valid here, so the error can only come from the lookup giving no data.
    // That must not pass for nothing stored.
    items->put(service, "pipeline.example:443", token);
    items->lookupReturnsNoData = true;
    EXPECT_EQ(store.load(pipeline), unexpected(TokenStoreError(invalid)));

    EXPECT_EQ(invalid.errorDescription(), "The stored pairing token is invalid.");
    EXPECT_EQ(TokenStoreError(invalid).errorDescription(), "The stored pairing token is invalid.");
}

TEST_F(PairingTokenStoreTest, DeleteAllRemovesEveryAuthorityOfTheServiceOnly) {
    EXPECT_TRUE(store.deleteAll().has_value()) << "nothing stored is not an error";

    ASSERT_TRUE(store.save(token, pipeline).has_value());
    ASSERT_TRUE(store.save(token, endpoint("wss://other.example:9443/api/v1/nlos/ws")).has_value());
    // Uses the same account under another service, so that only the service name can keep it from
    // being deleted.
    items->put("org.example.another", "pipeline.example:443", otherToken);

    EXPECT_TRUE(store.deleteAll().has_value());
    // Three items were stored; both authorities of this service are gone and the foreign one is
    // left.
    EXPECT_EQ(items->size(), 1u);
    EXPECT_EQ(items->get("org.example.another", "pipeline.example:443"), otherToken);
    EXPECT_EQ(store.load(pipeline), stored(std::nullopt));
}

// The error holds either a validation error or a store error, and the accessor for the other kind
// returns null.
TEST(TokenStoreErrorTest, CarriesTheValidatorsErrorAndText) {
    const auto refused = NLOSValidationError::insecureEndpoint(EndpointRule::wrongPath);
    const TokenStoreError error(refused);
    ASSERT_NE(error.validationError(), nullptr);
    EXPECT_EQ(*error.validationError(), refused);
    EXPECT_EQ(error.storeError(), nullptr);
    EXPECT_EQ(error.errorDescription(), refused.errorDescription());
    EXPECT_NE(error, TokenStoreError(PairingTokenStoreError::invalidStoredValue()));
}

} // namespace
} // namespace skelda
