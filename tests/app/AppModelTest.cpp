// The application model without a server: its starting state, the stream event table, every
// setup failure of connectStream, forgetting tokens, the validation commands, and the device and
// version texts. Each case reads the change signals in the order they fired.

#include "app/model/AppModel.h"

#include "app/model/TrackValue.h"
#include "tests/app/AppModelHarness.h"
#include "tests/support/DisplayFrames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <vector>

namespace skelda {
namespace {

using ::testing::AnyOf;
using testing::AppModelHarness;
using testing::AppModelHarnessOptions;
using ::testing::ElementsAre;
using ::testing::Eq;
using testing::InMemorySecureItemStore;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

using Trace = std::vector<std::string>;

const std::string service(PairingTokenStore::applicationService);
// Refused at once by the operating system, so a started connection goes nowhere.
const QString closedPortEndpoint = QStringLiteral("wss://127.0.0.1:9/api/v1/nlos/ws");
const std::string closedPortAccount = "127.0.0.1:9";
const QString token = QStringLiteral("token-0123456789-abcdefghijklmnopqrstuvwxyz");
const std::string invalidTokenText = "Pairing token must be 32 to 512 visible ASCII characters.";
const std::string insecureEndpointText =
    "Only a bounded wss endpoint without embedded credentials is allowed.";
const std::string tokenStoreFailureText =
    PairingTokenStoreError::secretStoreFailure(SecretStoreStatus::failed).errorDescription();

TrackDisplayFrame displayFrame(std::uint64_t sequence, std::size_t trackCount) {
    return messages::displayFrame({.sessionId = "s1", .sequence = sequence, .trackCount = trackCount});
}

TEST(AppModelTest, StartsDisconnectedShowingNothingWithTheProbedCapabilities) {
    AppModelHarness harness(
        testing::onDevice(std::make_shared<testing::FakeCapabilitySource>(true, true, false, false)));
    AppModel& model = *harness.model;

    EXPECT_EQ(model.endpointText(), QString());
    EXPECT_EQ(model.pairingToken(), QString());
    EXPECT_FALSE(model.storedTokenAvailable());
    EXPECT_FALSE(model.transportActive());
    EXPECT_EQ(model.connectionState(), ConnectionState::disconnected);
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Disconnected; no track evidence is displayed."));
    EXPECT_FALSE(model.frame().present());
    EXPECT_THAT(model.frameTracks(), IsEmpty());
    EXPECT_TRUE(model.diagnosticFileURL().isEmpty());
    EXPECT_EQ(harness.session().state(), VisibleDepthRunState::idle);

    // Through QML's property system, as the capability section reads it.
    const auto capabilities = model.property("capabilities").value<CapabilityReportValue>();
    EXPECT_EQ(capabilities.report(), model.capabilities());
    EXPECT_TRUE(capabilities.worldPoseAvailable());
    EXPECT_TRUE(capabilities.sceneDepthAvailable());
    EXPECT_FALSE(capabilities.smoothedSceneDepthAvailable());
    EXPECT_FALSE(capabilities.sceneMeshAvailable());
    EXPECT_FALSE(capabilities.rawPhotonHistogramsAvailable());
    EXPECT_EQ(capabilities.rawPhotonHistogramReason().toStdString(),
              CapabilityReport::fixedRawPhotonHistogramReason);
    EXPECT_EQ(model.property("visibleDepthSession").value<QObject*>(), model.visibleDepthSession());
    EXPECT_EQ(model.property("connectionState").value<ConnectionState>(), ConnectionState::disconnected);
}

TEST(AppModelTest, ADifferentEndpointTextForgetsTheStoredTokenAvailabilityTheSameTextChangesNothing) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    harness.items->put(service, closedPortAccount, token.toStdString());
    model.setEndpointText(closedPortEndpoint);
    model.connectStream(); // empty token field: the stored token is used
    ASSERT_TRUE(model.storedTokenAvailable());
    harness.recorder->clear();

    model.setEndpointText(closedPortEndpoint);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());
    EXPECT_TRUE(model.storedTokenAvailable());

    model.setEndpointText(closedPortEndpoint + " ");
    EXPECT_THAT(
        harness.recorder->take(),
        ElementsAre("endpointText=" + closedPortEndpoint.toStdString() + " ", "storedTokenAvailable=false"));
}

TEST(AppModelTest, AppliesEveryStreamEventWithTheTableValuesInTheirOrder) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    const std::string refused = NLOSValidationError::malformedEnvelope().errorDescription();
    const std::string hidden = "Disconnected; all tracks are hidden.";

    struct Step {
        NLOSStreamEvent event;
        Trace trace;
        bool transportActive;
    };
    const std::vector<Step> steps = {
        {NLOSStreamEvent::connecting(),
         {"transportActive=true", "connectionState=connecting",
          "statusMessage=Opening authenticated secure stream…"},
         true},
        {NLOSStreamEvent::connected(),
         {"connectionState=connected",
          "statusMessage=Secure stream connected; waiting for validated evidence."},
         true},
        {NLOSStreamEvent::frame(displayFrame(42, 3)),
         {"frame=s1#42/3", "statusMessage=Validated frame 42 with 3 displayable track(s)."},
         true},
        {NLOSStreamEvent::frame(displayFrame(43, 0)),
         {"frame=s1#43/0", "statusMessage=Frame accepted, but no displayable tracks were present. Unknown "
                           "tracks remain hidden."},
         true},
        // Rejected: blocked and hidden, but the connection stays.
        {NLOSStreamEvent::failClosed(
             FailClosedReason::messageRejected(NLOSValidationError::malformedEnvelope())),
         {"connectionState=blocked", "frame=none", "statusMessage=" + refused},
         true},
        {NLOSStreamEvent::frame(displayFrame(44, 1)),
         {"connectionState=connected", "frame=s1#44/1",
          "statusMessage=Validated frame 44 with 1 displayable track(s)."},
         true},
        {NLOSStreamEvent::disconnected(),
         {"transportActive=false", "connectionState=disconnected", "frame=none", "statusMessage=" + hidden},
         false},
        // A new attempt clears whatever the last one left.
        {NLOSStreamEvent::connecting(),
         {"transportActive=true", "connectionState=connecting",
          "statusMessage=Opening authenticated secure stream…"},
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(kindName(step.event.kind())));
        model.apply(step.event);
        EXPECT_EQ(harness.recorder->take(), step.trace);
        EXPECT_EQ(model.transportActive(), step.transportActive);
    }
}

TEST(AppModelTest, TheFrameAndItsTracksReachQmlMemberByMember) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    model.apply(NLOSStreamEvent::frame(displayFrame(42, 3)));

    const FrameValue frame = model.property("frame").value<FrameValue>();
    ASSERT_TRUE(frame.present());
    EXPECT_EQ(frame.sequence(), 42U);
    EXPECT_EQ(frame.sessionId(), QStringLiteral("s1"));
    EXPECT_EQ(frame.evidenceLevel(), QStringLiteral("l2_calibrated"));

    const QVariantList tracks = model.property("frameTracks").toList();
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[2].value<TrackValue>().trackId(), QStringLiteral("track-2"));
    EXPECT_EQ(tracks[0].value<TrackValue>().positionX(), 1.25);

    model.apply(NLOSStreamEvent::failClosed(FailClosedReason::frameExpired("s1", 42)));
    EXPECT_FALSE(model.frame().present());
    EXPECT_THAT(model.frameTracks(), IsEmpty());
}

struct SetupFailureCase {
    const char* name;
    QString endpoint;
    QString token;
    std::optional<std::string> storedToken; // for the endpoint's authority
    std::function<void(InMemorySecureItemStore&)> fault;
    std::string status;
    bool storeTouched;
    // The typed failure the screen gets, and the line that names what broke (empty: none).
    std::string failure;
    std::string reason;
};

// A setup failure's changes, in the order they are made: the state, the fixed status text, the
// line naming what broke when there is one, the typed failure.
Trace blockedBy(const std::string& status, const std::string& reason, const std::string& failure) {
    Trace trace{"connectionState=blocked", "statusMessage=" + status};
    if (!reason.empty()) {
        trace.push_back("statusReason=" + reason);
    }
    trace.push_back("setupFailure=" + failure);
    return trace;
}

class ConnectSetupFailureTest : public ::testing::TestWithParam<SetupFailureCase> {};

TEST_P(ConnectSetupFailureTest, BlocksWithTheTextKeepsTheTypedTokenAndStoresNothing) {
    const SetupFailureCase& c = GetParam();
    AppModelHarness harness;
    AppModel& model = *harness.model;
    if (c.storedToken) {
        harness.items->put(service, closedPortAccount, *c.storedToken);
    }
    if (c.fault) {
        c.fault(*harness.items);
    }
    const std::size_t storedBefore = harness.items->size();
    model.setEndpointText(c.endpoint);
    model.setPairingToken(c.token);
    harness.recorder->clear();

    model.connectStream();

    EXPECT_EQ(harness.recorder->take(), blockedBy(c.status, c.reason, c.failure));
    EXPECT_EQ(model.pairingToken(), c.token);
    EXPECT_FALSE(model.transportActive());
    EXPECT_FALSE(model.storedTokenAvailable());
    EXPECT_EQ(harness.items->size(), storedBefore);
    EXPECT_EQ(harness.items->calls().update + harness.items->calls().add, 0);
    EXPECT_EQ(harness.items->calls().total() > 0, c.storeTouched);
    EXPECT_EQ(harness.clock.pendingTimers(), 0U); // nothing connected: no acknowledgement timeout
}

// An anchor folder that cannot be read, or that someone else could have planted an authority in,
// blocks the connection with its reason before anything is stored or opened.
TEST(AppModelTrustFolderTest, AnUnreadableOrUnsafeAnchorFolderBlocksBeforeAnythingIsStoredOrOpened) {
    const struct {
        const char* name;
        std::function<void(const QString& folder)> arrange;
        std::string status;
    } cases[] = {
        // A file where the folder should be: permissions would not stop root, this stops everyone.
        {"a file in the folder's place",
         [](const QString& folder) { ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly)); },
         "The trust anchor folder could not be read (Not a directory); no connection was opened."},
        {"a folder everyone can write",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
         },
         "The trust anchor folder can be written by other users; no connection was opened."},
        {"a symbolic link planted in the folder",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
             ASSERT_TRUE(
                 QFile::link(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"), folder + "/x.pem"));
         },
         "The trust anchor folder holds a symbolic link (x.pem); no connection was opened."},
    };
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("skelda-nlos")));
        c.arrange(data.filePath(QStringLiteral("skelda-nlos/trusted-ca")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        AppModelHarness harness; // no TLS configuration handed in: the user's anchors count
        AppModel& model = *harness.model;
        model.setEndpointText(closedPortEndpoint);
        model.setPairingToken(token);
        harness.recorder->clear();

        model.connectStream();

        wasSet ? qputenv("XDG_DATA_HOME", previous) : qunsetenv("XDG_DATA_HOME");
        const std::string folder = data.filePath(QStringLiteral("skelda-nlos/trusted-ca")).toStdString();
        EXPECT_EQ(harness.recorder->take(),
                  blockedBy(c.status, "The folder is " + folder + ".", "trustFolderRefused"));
        EXPECT_EQ(model.pairingToken(), token);
        EXPECT_EQ(harness.items->size(), 0U);
        EXPECT_EQ(harness.clock.pendingTimers(), 0U);
    }
}

const std::string validEndpointText = "Enter a valid wss endpoint.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectSetupFailureTest,
    ::testing::Values(
        SetupFailureCase{
            "EmptyEndpoint", "", token, {}, {}, validEndpointText, false, "endpointUnreadable", ""},
        SetupFailureCase{
            "BlankEndpoint", " \t\n", token, {}, {}, validEndpointText, false, "endpointUnreadable", ""},
        SetupFailureCase{"UnparseableEndpoint",
                         "wss://exa mple/api/v1/nlos/ws",
                         token,
                         {},
                         {},
                         validEndpointText,
                         false,
                         "endpointUnreadable",
                         "The address is not a URL; look for spaces or stray characters in it."},
        SetupFailureCase{"PlainWebSocketEndpoint",
                         "ws://127.0.0.1:9/api/v1/nlos/ws",
                         token,
                         {},
                         {},
                         insecureEndpointText,
                         false,
                         "endpointRefused/schemeNotWss",
                         "The scheme must be wss."},
        // The stored-token lookup refuses the endpoint before the store is asked.
        SetupFailureCase{"HttpsEndpointWithoutToken",
                         "https://127.0.0.1:9/api/v1/nlos/ws",
                         "",
                         {},
                         {},
                         insecureEndpointText,
                         false,
                         "endpointRefused/schemeNotWss",
                         "The scheme must be wss."},
        SetupFailureCase{"MissingScheme",
                         "127.0.0.1/api/v1/nlos/ws",
                         token,
                         {},
                         {},
                         insecureEndpointText,
                         false,
                         "endpointRefused/missingScheme",
                         "Start the address with wss://."},
        SetupFailureCase{"Credentials",
                         "wss://field:secret@127.0.0.1:9/api/v1/nlos/ws",
                         token,
                         {},
                         {},
                         insecureEndpointText,
                         false,
                         "endpointRefused/credentials",
                         "Remove the user name and password from the address."},
        SetupFailureCase{"WrongPath",
                         "wss://127.0.0.1:9/ws",
                         token,
                         {},
                         {},
                         insecureEndpointText,
                         false,
                         "endpointRefused/wrongPath",
                         "The path must be /api/v1/nlos/ws."},
        SetupFailureCase{"WrongPort",
                         "wss://127.0.0.1:0/api/v1/nlos/ws",
                         token,
                         {},
                         {},
                         insecureEndpointText,
                         false,
                         "endpointRefused/portOutOfRange",
                         "The port must be between 1 and 65535."},
        SetupFailureCase{"TokenWithLeadingSpace",
                         closedPortEndpoint,
                         " " + token,
                         {},
                         {},
                         invalidTokenText,
                         false,
                         "tokenRefused/notVisibleAscii",
                         "The token holds a space, a line break or a character beyond visible ASCII."},
        SetupFailureCase{"TokenOf31Characters",
                         closedPortEndpoint,
                         token.left(31),
                         {},
                         {},
                         invalidTokenText,
                         false,
                         "tokenRefused/tooShort",
                         "The token is shorter than 32 characters."},
        SetupFailureCase{"NoTokenTypedOrStored",
                         closedPortEndpoint,
                         "",
                         {},
                         {},
                         "Enter a pairing token. None is stored for this server authority.",
                         true,
                         "noStoredToken",
                         ""},
        SetupFailureCase{"StoreUnreadable", closedPortEndpoint, "", token.toStdString(),
                         [](InMemorySecureItemStore& s) { s.lookupOutcome = SecretStoreStatus::locked; },
                         tokenStoreFailureText, true, "secretStoreFailure/locked",
                         "The keyring is locked; unlock it and try again."},
        SetupFailureCase{
            "NoSecretService", closedPortEndpoint, "", token.toStdString(),
            [](InMemorySecureItemStore& s) { s.lookupOutcome = SecretStoreStatus::notAvailable; },
            tokenStoreFailureText, true, "secretStoreFailure/notAvailable",
            "No Secret Service answers in this session; start the desktop's keyring (GNOME Keyring, "
            "KWallet or KeePassXC) and try again."},
        // The store's own words, bounded and with control characters replaced.
        SetupFailureCase{"StoreAnswersWithAnError", closedPortEndpoint, "", token.toStdString(),
                         [](InMemorySecureItemStore& s) {
                             s.lookupOutcome =
                                 SecretStoreOutcome(SecretStoreStatus::failed, "No such\x1b[2J collection");
                         },
                         tokenStoreFailureText, true, "secretStoreFailure/failed",
                         "The keyring said: No such\uFFFD[2J collection"},
        SetupFailureCase{"StoredTokenBreaksTheRule",
                         closedPortEndpoint,
                         "",
                         "short",
                         {},
                         "The stored pairing token is invalid.",
                         true,
                         "storedTokenInvalid",
                         "Type the pairing token again; connecting stores it in place of the invalid one."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AppModelTest, ATypedTokenTheStoreCannotWriteStaysInTheFieldAndNothingConnects) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    harness.items->updateOutcome = SecretStoreStatus::locked;
    model.setEndpointText(closedPortEndpoint);
    model.setPairingToken(token);
    harness.recorder->clear();

    model.connectStream();

    EXPECT_EQ(harness.recorder->take(),
              blockedBy(tokenStoreFailureText, "The keyring is locked; unlock it and try again.",
                        "secretStoreFailure/locked"));
    EXPECT_EQ(model.pairingToken(), token);
    EXPECT_FALSE(model.storedTokenAvailable());
    EXPECT_FALSE(model.transportActive());
    EXPECT_EQ(harness.items->size(), 0U);
    EXPECT_EQ(harness.clock.pendingTimers(), 0U);
}

TEST(AppModelTest, ATypedTokenIsStoredUnderTheAuthorityBeforeTheStreamStartsAndThenLeavesTheField) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    model.setEndpointText(QStringLiteral("  wss://127.0.0.1:9/api/v1/nlos/ws\r\n"));
    model.setPairingToken(token);
    harness.recorder->clear();

    model.connectStream();

    EXPECT_THAT(harness.recorder->take(),
                ElementsAre("storedTokenAvailable=true", "transportActive=true", "connectionState=connecting",
                            "statusMessage=Opening authenticated secure stream…", "pairingToken="));
    EXPECT_EQ(harness.items->get(service, closedPortAccount), token.toStdString());
}

TEST(AppModelTest, ForgettingTokensRemovesEveryAuthorityOfTheServiceAndClearsTheField) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    harness.items->put(service, "a.example:443", token.toStdString());
    harness.items->put(service, "b.example:8443", token.toStdString());
    harness.items->put("org.example.other", "a.example:443", token.toStdString());
    model.setPairingToken(QStringLiteral("half-typed"));
    harness.recorder->clear();

    model.forgetStoredTokens();

    EXPECT_THAT(harness.recorder->take(),
                ElementsAre("pairingToken=", "statusMessage=Pairing token removed from the keyring."));
    EXPECT_EQ(harness.items->size(), 1U);
    EXPECT_TRUE(harness.items->get("org.example.other", "a.example:443").has_value());
    EXPECT_EQ(model.connectionState(), ConnectionState::disconnected);
}

TEST(AppModelTest, AFailedRemovalBlocksAndKeepsTheField) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    harness.items->deleteServiceOutcome = SecretStoreStatus::locked;
    model.setPairingToken(QStringLiteral("half-typed"));
    harness.recorder->clear();

    model.forgetStoredTokens();

    EXPECT_EQ(harness.recorder->take(),
              blockedBy("Pairing token could not be removed from the keyring.",
                        "The keyring is locked; unlock it and try again.", "tokenRemovalFailed/locked"));
    EXPECT_EQ(model.pairingToken(), QStringLiteral("half-typed"));
}

// The typed failure stays until anything else happens; the stream names its authority from the
// moment it is opened until it is gone.
TEST(AppModelTest, ASetupFailureLastsUntilTheNextAttemptAndAStreamNamesItsAuthority) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    model.setEndpointText(QStringLiteral("wss://127.0.0.1:9/api/v1/nlos/ws?x=1"));
    model.setPairingToken(token);
    model.connectStream();
    EXPECT_EQ(model.setupFailure().kind(), SetupFailure::Kind::endpointRefused);
    harness.recorder->clear();

    QString authorityWhenConnecting;
    QObject::connect(&model, &AppModel::connectionStateChanged, &model,
                     [&] { authorityWhenConnecting = model.streamAuthority(); });
    model.setEndpointText(QStringLiteral("wss://[::1]:8443/api/v1/nlos/ws"));
    model.connectStream();
    EXPECT_THAT(harness.recorder->take(),
                ElementsAre("endpointText=wss://[::1]:8443/api/v1/nlos/ws", "storedTokenAvailable=true",
                            "transportActive=true", "connectionState=connecting",
                            "statusMessage=Opening authenticated secure stream…",
                            "statusReason=", "setupFailure=none", "pairingToken="));
    EXPECT_EQ(authorityWhenConnecting, QStringLiteral("[::1]:8443"));
    model.disconnectStream();
    EXPECT_EQ(model.streamAuthority(), QString());
    EXPECT_FALSE(model.setupFailure().present());
}

// Frames per second over the last two seconds, published four times a second while a transport
// is active and not at all once it is gone.
TEST(AppModelTest, CountsFramesPerSecondWhileATransportIsActive) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    model.apply(NLOSStreamEvent::connecting());
    model.apply(NLOSStreamEvent::connected());
    std::uint64_t sequence = 0;
    const auto frames = [&](int count, std::uint64_t everyMs) {
        for (int i = 0; i < count; ++i) {
            harness.clock.advance(everyMs);
            model.apply(NLOSStreamEvent::frame(displayFrame(++sequence, 1)));
        }
    };
    frames(4, 50); // 200 ms: no quarter second has passed
    EXPECT_EQ(model.framesPerSecond(), 0);
    frames(36, 50); // 2 s at 20 per second
    EXPECT_NEAR(model.framesPerSecond(), 20, 1.5);
    frames(20, 100); // 2 s at 10 per second
    EXPECT_NEAR(model.framesPerSecond(), 10, 1);
    harness.clock.advance(2500); // no frames for longer than the window
    EXPECT_EQ(model.framesPerSecond(), 0);

    model.apply(NLOSStreamEvent::disconnected());
    EXPECT_EQ(model.framesPerSecond(), 0);
    EXPECT_EQ(harness.clock.pendingTimers(), 0U);
}

// Back in view after leaving closed the stream, the model says why it is closed; after anything
// else, or when nothing was closed, it says nothing.
TEST(AppModelTest, TheStreamClosedByLeavingTheForegroundIsExplainedOnReturn) {
    const QString notice =
        QStringLiteral("The stream closed while the window was minimised; reconnect to resume.");
    AppModelHarness harness;
    AppModel& model = *harness.model;
    model.apply(NLOSStreamEvent::connecting());
    model.apply(NLOSStreamEvent::frame(displayFrame(1, 2)));
    model.leaveForeground();
    ASSERT_FALSE(model.transportActive());
    harness.recorder->clear();
    model.returnToForeground(notice);
    EXPECT_THAT(harness.recorder->take(), ElementsAre("statusReason=" + notice.toStdString()));
    EXPECT_EQ(model.statusMessage(), "Disconnected; all tracks are hidden.");
    // Said once.
    model.returnToForeground(notice);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());

    // Nothing was open: nothing to explain.
    model.leaveForeground();
    model.returnToForeground(notice);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());

    // The user acted in between: that is what the screen shows.
    model.apply(NLOSStreamEvent::connecting());
    model.leaveForeground();
    model.setEndpointText(QString());
    model.connectStream();
    harness.recorder->clear();
    model.returnToForeground(notice);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());
}

TEST(AppModelTest, DisconnectWithNothingOpenStillReportsTheDisconnectedText) {
    AppModelHarness harness;
    harness.model->disconnectStream();
    EXPECT_THAT(harness.recorder->take(), ElementsAre("statusMessage=Disconnected; all tracks are hidden."));
}

TEST(AppModelTest, StartsTheRunWithTheDeviceSystemAndApplicationTexts) {
    // Without scene depth the run fails at once, and its diagnostic shows what start was given.
    AppModelHarness harness(
        testing::onDevice(std::make_shared<testing::FakeCapabilitySource>(true, false, false, false)));
    harness.model->startVisibleDepthValidation();

    ASSERT_EQ(harness.session().state(), VisibleDepthRunState::failed);
    const auto& diagnostic = harness.session().diagnostic();
    ASSERT_TRUE(diagnostic.has_value());
    EXPECT_EQ(diagnostic->deviceModelFamily(), AppModelHarness::deviceModel);
    EXPECT_EQ(diagnostic->osVersion(), AppModelHarness::osText);
    EXPECT_EQ(diagnostic->appVersion(), "2.5.0 (731)");
}

TEST(AppModelTest, LeavingTheForegroundCancelsACalibrationRunAndLeavesAClosedStreamAlone) {
    AppModelHarness harness;
    harness.model->startVisibleDepthValidation();
    ASSERT_EQ(harness.session().state(), VisibleDepthRunState::calibration);
    harness.recorder->clear();

    harness.model->leaveForeground();

    EXPECT_EQ(harness.session().state(), VisibleDepthRunState::cancelled);
    EXPECT_THAT(harness.recorder->take(), IsEmpty()); // no disconnect was reported
}

TEST(AppModelTest, LeavingTheForegroundWithNothingRunningDoesNothing) {
    AppModelHarness harness;
    harness.model->leaveForeground();
    EXPECT_THAT(harness.recorder->take(), IsEmpty());
    EXPECT_EQ(harness.session().state(), VisibleDepthRunState::idle);
    EXPECT_EQ(harness.session().diagnostic(), std::nullopt);
}

TEST(ApplicationVersionTest, NamesVersionAndBuildWithUnknownForWhatIsMissing) {
    EXPECT_EQ((ApplicationVersion{"0.1.0", "112"}.text()), "0.1.0 (112)");
    EXPECT_EQ((ApplicationVersion{"0.1.0", ""}.text()), "0.1.0 (unknown)");
    EXPECT_EQ((ApplicationVersion{"", ""}.text()), "unknown (unknown)");
    // --version and the manual pages leave an unknown build out.
    EXPECT_EQ((ApplicationVersion{"0.1.0", "112"}.label()), "0.1.0 (112)");
    EXPECT_EQ((ApplicationVersion{"0.1.0", ""}.label()), "0.1.0");
}

// This build's values: the project version, and the build number cache variable or else the
// checkout's git description (with "-dirty" when the build saw changes that were not committed).
TEST(ApplicationVersionTest, CurrentIsTheProjectVersionWithTheBuildOrTheCheckoutsDescription) {
    const ApplicationVersion current = ApplicationVersion::current();
    EXPECT_EQ(current.shortVersion, SKELDA_TEST_PROJECT_VERSION);
    EXPECT_THAT(std::string(ApplicationVersion::sourceDate()), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
    if (!std::string(SKELDA_TEST_BUILD_NUMBER).empty()) {
        EXPECT_EQ(current.build, SKELDA_TEST_BUILD_NUMBER);
        return;
    }
    QProcess git;
    git.start(QStringLiteral("git"),
              {QStringLiteral("-C"), QStringLiteral(SKELDA_SOURCE_DIR), QStringLiteral("describe"),
               QStringLiteral("--tags"), QStringLiteral("--always")});
    if (!git.waitForFinished(10'000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
        GTEST_SKIP() << "the sources are not a git checkout here";
    }
    const std::string description = QString::fromUtf8(git.readAllStandardOutput()).trimmed().toStdString();
    ASSERT_FALSE(description.empty());
    EXPECT_THAT(current.build, AnyOf(Eq(description), Eq(description + "-dirty")));
}

TEST(LinuxDeviceInfoTest, ReadsTheTrimmedProductNameOrUnknown) {
    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath("product_name").toStdString();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Framework Laptop 13\n", "Framework Laptop 13"},
        {"  Latitude 7440 \t\r\n", "Latitude 7440"},
        {"20XW0055GE\nsecond line\n", "20XW0055GE"},
        {" \n", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [contents, expected] : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
        EXPECT_EQ(LinuxDeviceInfo(file).modelName(), expected) << contents;
    }
    EXPECT_EQ(LinuxDeviceInfo(folder.filePath("missing").toStdString()).modelName(), "unknown");
}

TEST(LinuxDeviceInfoTest, NamesTheKernelAndItsRelease) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const LinuxDeviceInfo info;
    EXPECT_EQ(info.systemName(), names.sysname);
    EXPECT_EQ(info.systemVersion(), names.release);
    EXPECT_FALSE(info.modelName().empty());
}

} // namespace
} // namespace skelda
