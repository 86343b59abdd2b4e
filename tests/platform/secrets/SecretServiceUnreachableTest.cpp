// Without a reachable Secret Service every operation fails with secretStoreFailure, at once: nothing is
// written anywhere else and nothing waits for a bus. This binary never starts the private Secret
// Service, and points the session bus at a socket that does not exist before anything uses it.

#include "platform/secrets/PairingTokenStore.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace skelda {
namespace {

class SecretServiceUnreachableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/skelda-nlos/no-bus", 1);
        ::unsetenv("DISPLAY");
    }

    // A hang would be a fault of its own; end the process rather than wait for it.
    template <class T> static T withinDeadline(std::function<T()> operation) {
        std::promise<T> done;
        auto result = done.get_future();
        std::thread([&done, operation] { done.set_value(operation()); }).detach();
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the store waited for an unreachable Secret Service";
            std::_Exit(1);
        }
        return result.get();
    }

    PairingTokenStore store;
    const EndpointURL url = EndpointURL::parse("wss://pipeline.example/api/v1/nlos/ws").value();
};

// Each failure says why as the bus reported it, beside the fixed text.
void expectUnavailable(const PairingTokenStoreError* error) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), PairingTokenStoreError::Case::secretStoreFailure);
    EXPECT_EQ(error->status(), SecretStoreStatus::notAvailable);
    EXPECT_FALSE(error->detail().empty());
    EXPECT_EQ(error->errorDescription(), "The pairing token could not be accessed in the keyring.");
}

TEST_F(SecretServiceUnreachableTest, EveryOperationIsASecretStoreFailure) {
    const std::string token(40, 'k');

    const auto saved =
        withinDeadline<Expected<void, TokenStoreError>>([&] { return store.save(token, url); });
    ASSERT_FALSE(saved.has_value());
    expectUnavailable(saved.error().storeError());

    const auto loaded = withinDeadline<Expected<std::optional<SecretBytes>, TokenStoreError>>(
        [&] { return store.load(url); });
    ASSERT_FALSE(loaded.has_value());
    expectUnavailable(loaded.error().storeError());

    const auto deleted =
        withinDeadline<Expected<void, PairingTokenStoreError>>([&] { return store.deleteAll(); });
    ASSERT_FALSE(deleted.has_value());
    expectUnavailable(&deleted.error());
}

} // namespace
} // namespace skelda
