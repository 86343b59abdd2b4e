#pragma once

// A private Secret Service for tests: a D-Bus session bus of this process's own and a GNOME
// Keyring on it whose default ("login") collection is unlocked with a random password, all kept
// in a fresh temporary folder. One per test process: parallel test processes each get their own
// bus and keyring, and the user's session is never touched.
//
//   auto secrets = SecretServiceFixture::shared();
//   ASSERT_TRUE(secrets) << secrets.error();
//
// shared() must run before anything in the process connects to the session bus (libsecret, GDBus):
// it points DBUS_SESSION_BUS_ADDRESS at the private bus, and GLib keeps the first session bus it
// connects to for the life of the process. Child processes started later inherit the address.
// Everything is stopped and removed when the process exits.

#include "core/Expected.h"

#include <string>
#include <sys/types.h>

namespace skelda::testing {

class SecretServiceFixture {
public:
    // The process's fixture, started on first use; the same error on every call when it failed.
    static Expected<SecretServiceFixture*, std::string> shared();

    const std::string& busAddress() const noexcept { return busAddress_; }
    // The temporary folder holding the bus socket, the keyring files and the daemons' logs.
    const std::string& rootDirectory() const noexcept { return root_; }

    // Before the first shared(): the private bus starts no service on demand, so a Secret Service
    // whose daemon ended stays gone instead of coming back empty through D-Bus activation.
    static void disableActivation() noexcept { activationDisabled_ = true; }

    // Ends the keyring daemon at once (SIGKILL), as a crash would; the bus stays. The process's
    // store is gone for good after this, so a test that calls it has a binary of its own.
    void killKeyring() noexcept;

    SecretServiceFixture(const SecretServiceFixture&) = delete;
    SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;
    ~SecretServiceFixture();

private:
    SecretServiceFixture() = default;
    Expected<void, std::string> start();
    void stop() noexcept;

    static inline bool activationDisabled_ = false;

    std::string root_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    void* sessionBus_ = nullptr; // GDBusConnection*, kept so closing the bus cannot end the process
};

} // namespace skelda::testing
