// The application model against real parts: the pipeline simulator's TLS WebSocket server on
// loopback (manual scenario, its CA trusted through the injected TLS configuration) and a real
// Secret Service on a private session bus. Wall clock and timers are virtual (one ManualClock
// shared by the model's client, the simulator and the validation run).

#include "app/model/AppModel.h"
#include "app/model/DiagnosticExportDirectory.h"
#include "app/model/TrackValue.h"
#include "platform/depth/DepthServicesFactory.h"
#include "tests/app/AppModelHarness.h"
#include "tests/support/SecretServiceFixture.h"
#include "tests/support/SimulatorFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWebSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace skelda {
namespace {

using testing::AppModelHarness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SecretServiceFixture;
using testing::SimulatorFixture;
using Trace = std::vector<std::string>;

const std::string sessionId = SimulatorFixture::defaultSessionId;
const std::string hidden = "statusMessage=Disconnected; all tracks are hidden.";
const Trace disconnectedTrace = {"transportActive=false", "connectionState=disconnected", "frame=none",
                                 hidden};
const Trace connectingTrace = {"transportActive=true", "connectionState=connecting",
                               "statusMessage=Opening authenticated secure stream…"};
const Trace connectedTrace = {"connectionState=connected",
                              "statusMessage=Secure stream connected; waiting for validated evidence."};

Trace concat(std::initializer_list<Trace> parts) {
    Trace all;
    for (const Trace& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class AppModelStreamTest : public ::testing::Test {
protected:
    explicit AppModelStreamTest(bool sendAcknowledgement = true, const char* acknowledged = sessionId.c_str())
        : session(acknowledged), server(serverOptions(sendAcknowledgement, acknowledged)) {}

    sim::PipelineSimulator::Options serverOptions(bool sendAcknowledgement, const char* acknowledged) {
        auto options = SimulatorFixture::manualOptions();
        options.sendAcknowledgement = sendAcknowledgement;
        options.sessionId = QString::fromLatin1(acknowledged);
        options.nowUnixMs = [this] { return harness->clock.nowUnixMs(); };
        return options;
    }

    void SetUp() override {
        auto secrets = SecretServiceFixture::shared();
        ASSERT_TRUE(secrets) << secrets.error();
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        // The real Secret Service: no secure item store is injected.
        harness = std::make_unique<AppModelHarness>(testing::overSecretService(server.clientTls()));
        ASSERT_TRUE(tokenStore.deleteAll().has_value());
    }

    AppModel& model() { return *harness->model; }
    testing::AppModelRecorder& recorder() { return *harness->recorder; }

    // An address rather than "localhost" (see the stream client tests); the certificate names both.
    std::string endpointText() {
        return "wss://127.0.0.1:" + std::to_string(server.simulator().port()) + "/api/v1/nlos/ws";
    }
    EndpointURL endpoint() { return *EndpointURL::parse(endpointText()); }
    QString token() { return QString::fromLatin1(server.pairingToken()); }

    bool waitForTrace(std::size_t count) {
        return SimulatorFixture::waitFor([&] { return recorder().trace().size() >= count; }, 10'000);
    }
    bool waitForState(ConnectionState state) {
        return SimulatorFixture::waitFor([&] { return model().connectionState() == state; }, 10'000);
    }
    bool waitForCloseCodes(qsizetype count) {
        return SimulatorFixture::waitFor(
            [&] { return server.simulator().closeCodesReceived().size() >= count; });
    }

    nlohmann::json envelope(std::uint64_t sequence, std::size_t tracks = 1,
                            NLOSSource source = NLOSSource::live) {
        return messages::validEnvelope({.source = source,
                                        .nowUnixMs = harness->clock.nowUnixMs(),
                                        .sessionId = session,
                                        .sequence = sequence,
                                        .trackCount = tracks});
    }
    void sendEnvelope(std::uint64_t sequence, std::size_t tracks = 1, NLOSSource source = NLOSSource::live) {
        server.simulator().sendText(
            QByteArray::fromStdString(messages::serialize(envelope(sequence, tracks, source))));
    }

    // Connected with the typed token; the trace is cleared.
    void openStream() {
        model().setEndpointText(QString::fromStdString(endpointText()));
        model().setPairingToken(token());
        model().connectStream();
        ASSERT_TRUE(waitForState(ConnectionState::connected));
        recorder().clear();
    }

    std::unique_ptr<AppModelHarness> harness;
    std::string session; // the one the server acknowledges
    SimulatorFixture server;
    PairingTokenStore tokenStore; // the same service, read and written beside the model
};

class UnacknowledgedAppModelStreamTest : public AppModelStreamTest {
protected:
    UnacknowledgedAppModelStreamTest() : AppModelStreamTest(false) {}
};

// A pipeline that names its session after the pairing token.
class EchoingAppModelStreamTest : public AppModelStreamTest {
protected:
    EchoingAppModelStreamTest() : AppModelStreamTest(true, SimulatorFixture::defaultToken) {}
};

TEST_F(AppModelStreamTest, ATypedTokenIsStoredThenTheStreamConnectsAndShowsFrames) {
    model().setEndpointText(QString::fromStdString("  " + endpointText() + "\n"));
    model().setPairingToken(token());
    recorder().clear();

    model().connectStream();
    EXPECT_EQ(recorder().take(), concat({{"storedTokenAvailable=true"}, connectingTrace, {"pairingToken="}}));
    const auto stored = tokenStore.load(endpoint());
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    EXPECT_EQ((*stored)->view(), token().toStdString());

    ASSERT_TRUE(waitForTrace(2));
    EXPECT_EQ(recorder().take(), connectedTrace);
    sendEnvelope(42, 3);
    ASSERT_TRUE(waitForTrace(2));
    EXPECT_THAT(recorder().take(),
                ElementsAre("frame=" + sessionId + "#42/3",
                            "statusMessage=Validated frame 42 with 3 displayable track(s)."));
    EXPECT_EQ(model().frameTracks().size(), 3);

    const auto handshakes = server.simulator().handshakes();
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].authorization, "Bearer " + token().toLatin1());
}

TEST_F(AppModelStreamTest, AnEmptyTokenFieldConnectsWithTheTokenStoredForTheAuthority) {
    ASSERT_TRUE(tokenStore.save(token().toStdString(), endpoint()).has_value());
    model().setEndpointText(QString::fromStdString(endpointText()));
    recorder().clear();

    model().connectStream();

    EXPECT_EQ(recorder().take(), concat({{"storedTokenAvailable=true"}, connectingTrace}));
    EXPECT_EQ(model().pairingToken(), QString());
    ASSERT_TRUE(waitForState(ConnectionState::connected));
    EXPECT_EQ(server.simulator().handshakes().at(0).authorization, "Bearer " + token().toLatin1());
}

TEST_F(AppModelStreamTest, ReconnectingWhileStreamingShowsTheDisconnectedStateFirst) {
    openStream();
    sendEnvelope(1);
    ASSERT_TRUE(waitForTrace(2));
    recorder().clear();

    model().connectStream(); // the token field is empty now: the stored token is used

    EXPECT_EQ(recorder().take(), concat({disconnectedTrace, connectingTrace}));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
    ASSERT_TRUE(waitForState(ConnectionState::connected));
    EXPECT_EQ(server.simulator().handshakes().size(), 2);
}

TEST_F(AppModelStreamTest, ForgettingTokensWhileStreamingEndsTheStreamThenRemovesThem) {
    openStream();
    sendEnvelope(1);
    ASSERT_TRUE(waitForTrace(2));
    recorder().clear();

    model().forgetStoredTokens();

    EXPECT_EQ(recorder().take(), concat({disconnectedTrace,
                                         {"storedTokenAvailable=false",
                                          "statusMessage=Pairing token removed from the keyring."}}));
    EXPECT_EQ(model().connectionState(), ConnectionState::disconnected);
    const auto stored = tokenStore.load(endpoint());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, std::nullopt);

    model().connectStream();
    EXPECT_EQ(model().statusMessage(),
              QStringLiteral("Enter a pairing token. None is stored for this server authority."));
    EXPECT_EQ(server.simulator().handshakes().size(), 1);
}

TEST_F(AppModelStreamTest, ARejectedMessageBlocksWhileTheTransportStaysActiveUntilTheNextFrame) {
    openStream();
    sendEnvelope(1, 2);
    ASSERT_TRUE(waitForTrace(2));
    recorder().clear();

    server.simulator().sendText("not json");
    ASSERT_TRUE(waitForTrace(3));
    EXPECT_THAT(recorder().take(),
                ElementsAre("connectionState=blocked", "frame=none",
                            "statusMessage=" + NLOSValidationError::malformedEnvelope().errorDescription()));
    EXPECT_TRUE(model().transportActive());

    sendEnvelope(2, 2);
    ASSERT_TRUE(waitForTrace(3));
    EXPECT_THAT(recorder().take(),
                ElementsAre("connectionState=connected", "frame=" + sessionId + "#2/2",
                            "statusMessage=Validated frame 2 with 2 displayable track(s)."));
}

TEST_F(AppModelStreamTest, AStreamThatEndsByItselfKeepsItsReasonUnderTheDisconnectedText) {
    model().setEndpointText(QString::fromStdString(endpointText()));
    model().setPairingToken(QString(40, u'w'));
    recorder().clear();
    model().connectStream();
    ASSERT_TRUE(waitForState(ConnectionState::disconnected));
    const std::string refused = "statusReason=The pipeline refused the pairing token (HTTP 401).";
    EXPECT_EQ(
        recorder().take(),
        concat({{"storedTokenAvailable=true"},
                connectingTrace,
                {"pairingToken="},
                {"connectionState=blocked", "statusMessage=Secure stream ended; all tracks were hidden.",
                 refused, "transportActive=false", "connectionState=disconnected", hidden}}));

    // The next attempt starts without it; a stream the user ends has none.
    openStream();
    model().disconnectStream();
    EXPECT_EQ(model().statusReason(), QString());
    model().setPairingToken(token());
    model().connectStream();
    ASSERT_TRUE(waitForState(ConnectionState::connected));
    server.simulator().closeClients(1000);
    ASSERT_TRUE(waitForState(ConnectionState::disconnected));
    EXPECT_EQ(model().statusMessage(), QStringLiteral("Disconnected; all tracks are hidden."));
    EXPECT_EQ(model().statusReason(), QStringLiteral("The stream was closed with code 1000."));
}

TEST_F(EchoingAppModelStreamTest, ATokenThePipelineEchoesNeverReachesAProperty) {
    openStream();
    const std::string echoed = token().toStdString();
    auto frame = envelope(3, 2);
    for (const char* member : {"algorithmVersion", "provenance.sensorId", "provenance.sensorModel",
                               "provenance.firmwareVersion", "tracks.1.trackId"}) {
        frame = messages::withMember(std::move(frame), member, echoed);
    }
    server.simulator().sendText(QByteArray::fromStdString(messages::serialize(frame)));
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return model().frame().present(); }));

    const TrackDisplayFrame& shown = *model().displayFrame();
    EXPECT_EQ(shown.sessionId, "[token]");
    EXPECT_EQ(shown.algorithmVersion, "[token]");
    EXPECT_EQ(shown.provenance.sensorId, "[token]");
    EXPECT_EQ(shown.provenance.sensorModel, "[token]");
    EXPECT_EQ(shown.provenance.firmwareVersion, "[token]");
    EXPECT_EQ(shown.tracks.at(0).trackId, "track-0");
    EXPECT_EQ(shown.tracks.at(1).trackId, "[token]");
    EXPECT_EQ(model().frameTracks().at(1).value<TrackValue>().trackId(), QStringLiteral("[token]"));

    harness->clock.advance(messages::expiresAfterNowMs); // "Frame <session>#3 expired"
    EXPECT_EQ(model().statusMessage(), QStringLiteral("Frame [token]#3 expired; all tracks were hidden."));
    for (const std::string& entry : recorder().trace()) {
        EXPECT_EQ(entry.find(echoed), std::string::npos) << entry;
    }
}

TEST_F(UnacknowledgedAppModelStreamTest, AMissingAcknowledgementEndsDisconnectedWithTheDisconnectedText) {
    model().setEndpointText(QString::fromStdString(endpointText()));
    model().setPairingToken(token());
    model().connectStream();
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.simulator().connectedClients() == 1; }));
    recorder().clear();

    harness->clock.advance(5'000);

    EXPECT_EQ(recorder().take(),
              (Trace{"connectionState=blocked",
                     "statusMessage=Authentication acknowledgement timed out; all tracks were hidden.",
                     "transportActive=false", "connectionState=disconnected", hidden}));
    ASSERT_TRUE(waitForCloseCodes(1));
}

TEST_F(AppModelStreamTest, LeavingTheForegroundEndsTheStreamAndCancelsTheRun) {
    openStream();
    sendEnvelope(1);
    ASSERT_TRUE(waitForTrace(2));
    model().startVisibleDepthValidation();
    ASSERT_EQ(harness->session().state(), VisibleDepthRunState::calibration);
    recorder().clear();

    model().leaveForeground();

    EXPECT_EQ(harness->session().state(), VisibleDepthRunState::cancelled);
    EXPECT_EQ(recorder().take(), disconnectedTrace);
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

// An open stream that has shown nothing yet is still an open stream: leaving the foreground ends it.
TEST_F(AppModelStreamTest, LeavingTheForegroundBeforeTheFirstFrameEndsTheStream) {
    openStream();
    ASSERT_FALSE(model().frame().present());

    model().leaveForeground();

    EXPECT_EQ(recorder().take(), (Trace{"transportActive=false", "connectionState=disconnected", hidden}));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST_F(UnacknowledgedAppModelStreamTest, LeavingTheForegroundWhileWaitingForTheAcknowledgementEndsTheStream) {
    model().setEndpointText(QString::fromStdString(endpointText()));
    model().setPairingToken(token());
    model().connectStream();
    // The upgrade is over on this side too (a handshake still under way can only be aborted), and
    // the pipeline says nothing.
    ASSERT_TRUE(SimulatorFixture::waitFor([&] {
        const auto* socket = model().client().findChild<QWebSocket*>();
        return socket != nullptr && socket->state() == QAbstractSocket::ConnectedState;
    }));
    ASSERT_EQ(model().connectionState(), ConnectionState::connecting);
    recorder().clear();

    model().leaveForeground();

    EXPECT_EQ(recorder().take(), (Trace{"transportActive=false", "connectionState=disconnected", hidden}));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
    // Nothing of the closed attempt fires later: its acknowledgement timeout went with it.
    harness->clock.advance(5'000);
    EXPECT_THAT(recorder().take(), IsEmpty());
}

// The whole user path through the model alone: type endpoint and token, connect, watch synthetic
// frames, forget the token, run the validation on the fake depth device, export after consent.
TEST_F(AppModelStreamTest, TheWholeUserPathThroughTheModel) {
    model().setEndpointText(QString::fromStdString(endpointText()));
    model().setPairingToken(token());
    model().connectStream();
    ASSERT_TRUE(waitForState(ConnectionState::connected));

    for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
        recorder().clear();
        sendEnvelope(sequence, 2, NLOSSource::synthetic);
        ASSERT_TRUE(SimulatorFixture::waitFor([&] { return model().frame().sequence() == sequence; }));
        harness->clock.advance(500); // the next frame comes before this one expires
    }
    const FrameValue frame = model().frame();
    EXPECT_EQ(frame.source(), QStringLiteral("synthetic"));
    EXPECT_TRUE(frame.hasWatermark());
    EXPECT_EQ(model().statusMessage(), QStringLiteral("Validated frame 3 with 2 displayable track(s)."));

    model().forgetStoredTokens();
    EXPECT_EQ(model().connectionState(), ConnectionState::disconnected);
    EXPECT_EQ(model().statusMessage(), QStringLiteral("Pairing token removed from the keyring."));
    EXPECT_EQ(*tokenStore.load(endpoint()), std::nullopt);

    model().startVisibleDepthValidation();
    ASSERT_EQ(harness->session().state(), VisibleDepthRunState::calibration);
    harness->runValidation();
    ASSERT_EQ(harness->session().state(), VisibleDepthRunState::completed)
        << harness->session().statusMessage().toStdString();

    EXPECT_EQ(model().prepareDiagnosticExport(false).value("ok"), false);
    const QVariantMap exported = model().prepareDiagnosticExport(true);
    ASSERT_EQ(exported.value("ok"), true) << exported.value("error").toString().toStdString();
    const QString path = exported.value("url").toUrl().toLocalFile();
    const auto& diagnostic = *harness->session().diagnostic();
    EXPECT_EQ(diagnostic.completionStatus(), "completed");
    EXPECT_TRUE(diagnostic.consent().diagnosticExport());
    ASSERT_EQ(diagnostic.phases().size(), 2U);
    EXPECT_GE(diagnostic.phases()[1].frameCount, 15);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), *diagnostic.encodedJSON());
    EXPECT_EQ(QFileInfo(path).absolutePath(), DiagnosticExportDirectory(harness->exportBase.path()).path());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

// What the application entry gets: this machine's services (here over the private bus).
TEST(AppModelDefaultServicesTest, StartsOverThisMachinesServices) {
    auto secrets = SecretServiceFixture::shared();
    ASSERT_TRUE(secrets) << secrets.error();
    AppModel model;
    EXPECT_EQ(model.capabilities(), DepthCapabilityProbe::probe(*defaultDepthServices().capabilities));
    auto loaded = model.tokenStore().load(*EndpointURL::parse("wss://pipeline.example/api/v1/nlos/ws"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().errorDescription();
    EXPECT_EQ(model.tokenStore().service(), "org.brinor.SkeldaNLOS.pairing");

    // The desktop has no depth camera: the run fails at once with the texts this machine gives.
    model.startVisibleDepthValidation();
    const auto& diagnostic = model.visibleDepthSession()->diagnostic();
    ASSERT_TRUE(diagnostic.has_value());
    const LinuxDeviceInfo device;
    EXPECT_EQ(diagnostic->osVersion(), device.systemName() + " " + device.systemVersion());
    EXPECT_EQ(diagnostic->appVersion(), ApplicationVersion::current().text());
    EXPECT_EQ(diagnostic->deviceModelFamily().substr(0, 20), device.modelName().substr(0, 20));
}

} // namespace
} // namespace skelda

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before anything in the process connects to a session bus, so the private one is used; not
    // for the listing that test discovery asks for. Each test asserts that it started.
    if (!GTEST_FLAG_GET(list_tests)) {
        (void)skelda::testing::SecretServiceFixture::shared();
    }
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
