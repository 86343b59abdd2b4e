// The Secret Service going away mid-session, with real parts: the application model streaming
// from the simulator's TLS server while the keyring daemon of a private Secret Service is killed.
// The open stream owes nothing to the store and keeps running; the next connection needs the
// store and fails with its text; the token lands nowhere else. Its own binary: the keyring stays
// gone for the rest of the process. The process's home and XDG folders are a private folder that
// is searched for the token afterwards.

#include "app/model/AppModel.h"
#include "tests/app/AppModelHarness.h"
#include "tests/support/SecretServiceFixture.h"
#include "tests/support/SimulatorFixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace skelda {
namespace {

using testing::AppModelHarness;
using testing::SecretServiceFixture;
using testing::SimulatorFixture;

// Set by main before anything reads the environment.
QTemporaryDir* privateHome = nullptr;

const std::string tokenStoreFailureText =
    PairingTokenStoreError::secretStoreFailure(SecretStoreStatus::failed).errorDescription();

// Files under `folder` whose bytes hold `secret`.
QStringList filesHolding(const QString& folder, const QByteArray& secret) {
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) {
            holding << file.fileName();
        }
    }
    return holding;
}

class AppModelKeyringLossTest : public ::testing::Test {
protected:
    sim::PipelineSimulator::Options serverOptions() {
        auto options = SimulatorFixture::manualOptions();
        options.nowUnixMs = [this] { return harness->clock.nowUnixMs(); };
        // A token the keyring's own files never hold in the clear, so a plain copy anywhere shows.
        options.pairingToken = "keyring-loss-token-0123456789-abcdefghijklmnop";
        return options;
    }

    void SetUp() override {
        auto fixture = SecretServiceFixture::shared();
        ASSERT_TRUE(fixture) << fixture.error();
        secrets = *fixture;
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        harness = std::make_unique<AppModelHarness>(testing::overSecretService(server.clientTls()));
    }

    AppModel& model() { return *harness->model; }
    std::string endpointText() {
        return "wss://127.0.0.1:" + std::to_string(server.simulator().port()) + "/api/v1/nlos/ws";
    }

    void sendEnvelope(std::uint64_t sequence) {
        server.simulator().sendText(QByteArray::fromStdString(
            messages::serialize(messages::validEnvelope({.nowUnixMs = harness->clock.nowUnixMs(),
                                                         .sessionId = SimulatorFixture::defaultSessionId,
                                                         .sequence = sequence}))));
    }
    bool waitForSequence(std::uint64_t sequence) {
        return SimulatorFixture::waitFor([&] { return model().frame().sequence() == sequence; }, 10'000);
    }

    SecretServiceFixture* secrets = nullptr;
    SimulatorFixture server{serverOptions()};
    std::unique_ptr<AppModelHarness> harness;
};

TEST_F(AppModelKeyringLossTest, TheStreamRunsOnAndTheNextConnectFailsWithTheStoresText) {
    const QString token = QString::fromLatin1(server.pairingToken());
    model().setEndpointText(QString::fromStdString(endpointText()));
    model().setPairingToken(token);
    model().connectStream(); // stores the typed token, then connects
    ASSERT_TRUE(model().storedTokenAvailable());
    ASSERT_TRUE(SimulatorFixture::waitFor(
        [&] { return model().connectionState() == ConnectionState::connected; }, 10'000));
    sendEnvelope(1);
    ASSERT_TRUE(waitForSequence(1));

    secrets->killKeyring();

    // The open connection holds its token already; frames keep coming.
    for (std::uint64_t sequence = 2; sequence <= 4; ++sequence) {
        sendEnvelope(sequence);
        ASSERT_TRUE(waitForSequence(sequence)) << sequence;
    }
    EXPECT_EQ(model().connectionState(), ConnectionState::connected);
    EXPECT_EQ(model().statusMessage().toStdString(), "Validated frame 4 with 1 displayable track(s).");
    ASSERT_EQ(server.simulator().handshakes().size(), 1);

    // Reconnecting with the stored token: the old stream ends, the store cannot be read.
    model().connectStream();
    EXPECT_EQ(model().statusMessage().toStdString(), tokenStoreFailureText);
    EXPECT_EQ(model().connectionState(), ConnectionState::blocked);
    EXPECT_FALSE(model().transportActive());
    EXPECT_FALSE(model().frame().present());

    // A typed token cannot be stored either; it stays in the field and nothing connects.
    model().setPairingToken(token);
    model().connectStream();
    EXPECT_EQ(model().statusMessage().toStdString(), tokenStoreFailureText);
    EXPECT_EQ(model().connectionState(), ConnectionState::blocked);
    EXPECT_EQ(model().pairingToken(), token);
    SimulatorFixture::waitFor([] { return false; }, 300); // room for a stray handshake to show
    EXPECT_EQ(server.simulator().handshakes().size(), 1);

    // Nowhere else: not in the process's home or XDG folders, not in the export folder, not in
    // the Secret Service's folder outside the keyring's encrypted file.
    const QByteArray secret = server.pairingToken();
    EXPECT_THAT(filesHolding(privateHome->path(), secret), ::testing::IsEmpty());
    EXPECT_THAT(filesHolding(harness->exportBase.path(), secret), ::testing::IsEmpty());
    EXPECT_THAT(filesHolding(QString::fromStdString(secrets->rootDirectory()), secret), ::testing::IsEmpty());
}

} // namespace
} // namespace skelda

int main(int argc, char** argv) {
    QTemporaryDir home;
    skelda::privateHome = &home;
    const QByteArray path = QFile::encodeName(home.path());
    ::setenv("HOME", path.constData(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        ::setenv(name, (path + "/" + name).constData(), 1);
    }
    skelda::testing::SecretServiceFixture::disableActivation();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
