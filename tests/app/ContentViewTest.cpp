// The monitor screen as a person meets it: the real window and ContentView over a real AppModel
// that talks to the in-process TLS pipeline simulator. Every test types and presses through the
// screen and reads what it shows; screenshots of each state go to <build>/screenshots.

#include "QtPrinters.h"
#include "ScreenHarness.h"
#include "app/presentation/ScreenAnnouncements.h"
#include "app/style/InstrumentPalette.h"
#include "platform/stream/NLOSWebSocketClient.h"
#include "tests/support/SecretServiceFixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

namespace skelda {
namespace {

using testing::ScreenHarness;
using testing::ScreenOptions;

QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QQuickItem* item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible != nullptr ? accessible->text(QAccessible::Description) : QString();
}

// Receives what the screen asks the desktop to open, instead of a browser or file manager.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    OpenedLinks() {
        for (const char* scheme : {"https", "http", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~OpenedLinks() override {
        for (const char* scheme : {"https", "http", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(ContentView, FreshScreenShowsNothingAndOffersToConnect) {
    ScreenHarness screen;
    EXPECT_EQ(screen.text("bannerLabel"), "DISCONNECTED");
    EXPECT_EQ(hex(screen.color("bannerLabel")), hex(InstrumentPalette::mutedGrey()));
    EXPECT_EQ(screen.text("statusChipLabel"), "DISCONNECTED");
    EXPECT_EQ(screen.text("statusMessage"), "Disconnected; no track evidence is displayed.");
    EXPECT_EQ(screen.text("streamCellValue"), "OFFLINE");
    EXPECT_EQ(screen.text("evidenceCellValue"), "NONE");
    EXPECT_FALSE(screen.shown("frameTags"));
    EXPECT_FALSE(screen.shown("provenance"));
    EXPECT_TRUE(screen.find("spatialPanel")->property("showsEmptyState").toBool());
    EXPECT_TRUE(screen.all("trackRow-").isEmpty());
    EXPECT_EQ(screen.text("connectButton"), "Connect secure stream");
    EXPECT_FALSE(screen.shown("disconnectButton"));
    EXPECT_FALSE(screen.shown("forgetButton"));
    EXPECT_EQ(screen.find("tokenField")->property("placeholderText").toString(), "Pairing token");
    EXPECT_EQ(screen.find("tokenField")->property("echoMode").toInt(), 2); // TextInput.Password
    EXPECT_EQ(screen.find("endpointField")->property("placeholderText").toString(),
              "wss://pipeline.example.org/api/v1/nlos/ws");
    // Links without configured addresses are not offered.
    EXPECT_FALSE(screen.shown("explainerLink"));
    EXPECT_FALSE(screen.shown("feedbackLink"));
    EXPECT_FALSE(screen.shown("validationFeedbackLink"));
    // The validation panel waits for an explicit start.
    EXPECT_EQ(screen.text("runStateWord"), "READY");
    EXPECT_EQ(screen.text("startValidationButton"), "Start 45 second validation");
    EXPECT_FALSE(screen.shown("diagnosticPreview"));
    EXPECT_FALSE(screen.shown("exportConsentToggle"));
    EXPECT_FALSE(screen.shown("validationProgress"));
    // The tall test window holds the whole page: no scroll bar.
    EXPECT_FALSE(screen.shown("scrollBar"));
    // The capability report of the (fake LiDAR) device, and the reason histograms never appear.
    EXPECT_EQ(accessibleName(screen.find("capability-sceneDepth")), "Depth stream, available");
    EXPECT_EQ(accessibleName(screen.find("capability-rawPhotonHistograms")),
              "Raw photon histograms, unavailable");
    EXPECT_EQ(screen.text("rawPhotonHistogramReason"),
              "Depth cameras deliver derived depth, not the raw per-zone photon timing histograms required "
              "by this NLOS pipeline.");
    screen.screenshot(QStringLiteral("fresh"));
}

struct FrameCase {
    const char* name;
    NLOSSource source;
    const char* level; // wire value, or null for the builder's level of that source
    std::size_t tracks;
    const char* banner;
    QColor bannerColor;
    const char* detail;
    const char* sourceTag;
    QColor sourceColor;
    const char* levelTag;
    const char* watermark; // empty: none
    int rows;              // tracks the screen may show
};

// One stream, one frame of each kind in turn: the banner, tags, provenance, watermark, canvas and
// rows follow each frame, and only live calibrated and synthetic frames show tracks.
TEST(ContentView, EachKindOfFrameShowsExactlyWhatItMayShow) {
    ScreenHarness screen;
    screen.connectToServer();
    EXPECT_EQ(screen.text("bannerLabel"), "LIVE UNVERIFIED");
    EXPECT_EQ(screen.text("bannerDetail"),
              "Transport is authenticated, but no validated evidence frame is available.");
    EXPECT_EQ(screen.text("streamCellValue"), "SECURE");
    screen.screenshot(QStringLiteral("connected-waiting"));

    const FrameCase cases[] = {
        {"synthetic", NLOSSource::synthetic, nullptr, 3, "SYNTHETIC", InstrumentPalette::syntheticOrange(),
         "Generated evidence is accepted only at L0 and remains visibly watermarked.", "SYNTHETIC",
         InstrumentPalette::syntheticOrange(), "L0_SYNTHETIC", "SYNTHETIC", 3},
        {"live-calibrated", NLOSSource::live, nullptr, 2, "LIVE VERIFIED", InstrumentPalette::verifiedGreen(),
         "A fresh calibrated live frame passed the fail closed validator.", "LIVE",
         InstrumentPalette::signalCyan(), "L2_CALIBRATED", "", 2},
        {"live-measured", NLOSSource::live, "l1_measured", 2, "LIVE UNVERIFIED",
         InstrumentPalette::cautionAmber(),
         "A fresh measured live frame passed validation but is not calibrated.", "LIVE",
         InstrumentPalette::signalCyan(), "L1_MEASURED", "", 0},
        {"replay", NLOSSource::replay, nullptr, 2, "DISCONNECTED", InstrumentPalette::mutedGrey(),
         "Replay provenance is retained below, but recorded tracks are withheld from the live evidence "
         "surface.",
         "REPLAY", InstrumentPalette::replayBlue(), "L1_MEASURED", "REPLAY", 0},
    };
    std::uint64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = screen.envelope(c.source, ++sequence, c.tracks);
        if (c.level != nullptr) {
            message = messages::withMember(message, "evidenceLevel", c.level);
        }
        screen.send(message);
        ASSERT_EQ(screen.model->frame().sequence(), sequence) << screen.model->statusMessage().toStdString();

        EXPECT_EQ(screen.text("bannerLabel"), c.banner);
        EXPECT_EQ(hex(screen.color("bannerLabel")), hex(c.bannerColor));
        EXPECT_EQ(screen.text("bannerDetail"), c.detail);
        EXPECT_EQ(screen.text("statusChipLabel"), c.banner);
        EXPECT_EQ(
            screen.text("statusMessage"),
            QStringLiteral("Validated frame %1 with %2 displayable track(s).").arg(sequence).arg(c.tracks));
        EXPECT_EQ(screen.text("evidenceCellValue"), c.levelTag);
        EXPECT_EQ(hex(screen.color("evidenceCellValue")), hex(c.bannerColor));
        ASSERT_TRUE(screen.shown("frameTags"));
        EXPECT_EQ(screen.text("sourceTag"), c.sourceTag);
        EXPECT_EQ(hex(screen.find("sourceTag")->property("tagColor").value<QColor>()), hex(c.sourceColor));
        EXPECT_EQ(screen.text("levelTag"), c.levelTag);
        EXPECT_EQ(hex(screen.find("levelTag")->property("tagColor").value<QColor>()), hex(c.bannerColor));
        EXPECT_EQ(screen.text("sequenceTag"), QStringLiteral("SEQ %1").arg(sequence));
        ASSERT_TRUE(screen.shown("provenance"));
        EXPECT_EQ(screen.findIn(screen.find("provenanceSENSOR"), "provenanceValue")->property("text"),
                  "skelda-tof-1");
        EXPECT_EQ(screen.findIn(screen.find("provenanceALGORITHM"), "provenanceValue")->property("text"),
                  "recon-2.3.1");
        EXPECT_EQ(accessibleName(screen.find("provenanceHISTOGRAM")),
                  c.source == NLOSSource::synthetic ? "HISTOGRAM, not preserved" : "HISTOGRAM, preserved");

        auto* panel = screen.find("spatialPanel");
        EXPECT_EQ(panel->property("watermark").toString(), c.watermark);
        EXPECT_EQ(panel->property("showsEmptyState").toBool(), c.rows == 0);
        EXPECT_EQ(screen.all("trackRow-").size(), c.rows);
        EXPECT_EQ(panel->property("canvas").value<QQuickItem*>()->property("accessibleLabel").toString(),
                  QStringLiteral("Plan view with %1 gated hidden target hypotheses").arg(c.rows));
        screen.screenshot(QStringLiteral("frame-") + QString::fromLatin1(c.name));
    }
}

// A row lists the truncated percent while the point cloud labels the rounded one; the picker
// switches the explanation and the canvas at once.
TEST(ContentView, TrackRowsAndThePickerShowTheDisplayableTracks) {
    ScreenHarness screen;
    screen.connectToServer();
    auto message = screen.envelope(NLOSSource::synthetic, 1, 2);
    message = messages::withMember(message, "tracks.0.state", "degraded");
    message = messages::withMember(message, "tracks.0.confidence", 0.999);
    message = messages::withMember(message, "tracks.1.positionM.x", -2.005);
    screen.send(message);
    ASSERT_TRUE(screen.model->frame().present()) << screen.model->statusMessage().toStdString();

    auto* degraded = screen.find("trackRow-track-0");
    EXPECT_EQ(screen.findIn(degraded, "trackId")->property("text"), "track-0");
    EXPECT_EQ(screen.findIn(degraded, "trackPosition")->property("text"),
              QStringLiteral("x\u00a01.25  y\u00a0-0.50  z\u00a03.00\u00a0m"));
    EXPECT_EQ(screen.findIn(degraded, "trackPercent")->property("text"), "99%");
    EXPECT_EQ(screen.findIn(degraded, "trackState")->property("text"), "DEGRADED");
    EXPECT_EQ(hex(screen.findIn(degraded, "trackState")->property("tagColor").value<QColor>()),
              hex(InstrumentPalette::syntheticOrange()));
    EXPECT_EQ(accessibleName(degraded), "Track track-0, degraded, confidence 99 percent, position x 1.250000 "
                                        "y -0.500000 z 3.000000 meters");
    auto* tracking = screen.find("trackRow-track-1");
    EXPECT_EQ(screen.findIn(tracking, "trackPosition")->property("text"),
              QStringLiteral("x\u00a0-2.00  y\u00a0-0.50  z\u00a03.00\u00a0m"));
    EXPECT_EQ(screen.findIn(tracking, "trackState")->property("text"), "TRACKING");
    EXPECT_EQ(hex(screen.findIn(tracking, "trackState")->property("tagColor").value<QColor>()),
              hex(InstrumentPalette::signalCyan()));
    EXPECT_EQ(accessibleName(screen.find("trackRow-track-1")).left(40),
              "Track track-1, tracking, confidence 82 p");
    screen.screenshot(QStringLiteral("tracks-plan-view"));

    const QString targetsExplanation = QStringLiteral("Only validated, fresh tracks are shown. Uncertainty "
                                                      "rings represent the reported position covariance.");
    auto* canvas = screen.find("spatialPanel")->property("canvas").value<QQuickItem*>();
    EXPECT_EQ(screen.text("spatialExplanation"), targetsExplanation);
    EXPECT_EQ(accessibleName(screen.find("nlos-spatial-mode")), "Spatial visualization");

    screen.click("nlos-spatial-mode-pointCloud");
    EXPECT_EQ(
        screen.text("spatialExplanation"),
        "The point cloud is a deterministic rendering of gated reconstruction tracks and relay geometry. "
        "It is not raw depth camera output.");
    EXPECT_EQ(canvas->property("mode").toString(), "pointCloud");
    EXPECT_EQ(canvas->property("accessibleLabel").toString(),
              "Projected LiDAR reconstruction cloud with 2 gated hidden target hypotheses");
    screen.screenshot(QStringLiteral("tracks-point-cloud"));

    screen.click("nlos-spatial-mode-targets");
    EXPECT_EQ(screen.text("spatialExplanation"), targetsExplanation);
    EXPECT_EQ(canvas->property("mode").toString(), "targets");

    // The next frame moves the first track: its row stays the same item and follows it in place.
    screen.send(
        messages::withMember(screen.envelope(NLOSSource::synthetic, 2, 2), "tracks.0.positionM.x", 4.5));
    ASSERT_EQ(screen.model->frame().sequence(), 2U) << screen.model->statusMessage().toStdString();
    EXPECT_EQ(screen.find("trackRow-track-0"), degraded);
    EXPECT_EQ(screen.find("trackRow-track-1"), tracking);
    EXPECT_EQ(screen.findIn(degraded, "trackPosition")->property("text"),
              QStringLiteral("x\u00a04.50  y\u00a0-0.50  z\u00a03.00\u00a0m"));
    EXPECT_EQ(screen.findIn(degraded, "trackState")->property("text"), "TRACKING");
}

// A screen reader is told each change once as the model makes it, the first frame's evidence with
// it; and the track rows stay the same items while frames keep their count, so a reader is not told
// of rows gone and new again with every frame.
TEST(ContentView, AnnouncesEachChangeOnceAndKeepsTheTrackRowsFromFrameToFrame) {
    ScreenHarness screen;
    auto* announcements = screen.window->findChild<ScreenAnnouncements*>();
    ASSERT_NE(announcements, nullptr);
    QSignalSpy heard(announcements, &ScreenAnnouncements::announcement);
    screen.connectToServer();
    screen.send(screen.envelope(NLOSSource::synthetic, 1, 2));
    QQuickItem* row = screen.find("trackRow-track-1");
    for (std::uint64_t sequence = 2; sequence <= 4; ++sequence) {
        screen.send(screen.envelope(NLOSSource::synthetic, sequence, 2));
    }
    EXPECT_EQ(screen.find("trackRow-track-1"), row);
    screen.send(screen.envelope(NLOSSource::synthetic, 5, 1));
    EXPECT_EQ(screen.all("trackRow-").size(), 1);
    screen.model->disconnectStream();
    screen.settle();

    QStringList texts;
    for (const QList<QVariant>& arguments : heard) {
        texts.append(arguments.at(0).toString());
    }
    EXPECT_EQ(texts, (QStringList{"Opening authenticated secure stream…",
                                  "Secure stream connected; waiting for validated evidence.",
                                  "Validated frame 1 with 2 displayable track(s).", "SYNTHETIC, L0_SYNTHETIC",
                                  "Validated frame 5 with 1 displayable track(s).",
                                  "Disconnected; all tracks are hidden."}));
}

// Every rejection hides the frame and names the reason; the banner reads STALE for stale or
// expired frames and otherwise says whether a transport is still open.
TEST(ContentView, BlockedStatesHideEverythingAndNameTheReason) {
    ScreenHarness screen;
    screen.connectToServer();
    auto expectBlocked = [&](const QString& status, const QString& label, const QString& screenshot) {
        SCOPED_TRACE(screenshot.toStdString());
        EXPECT_EQ(screen.text("statusMessage"), status);
        EXPECT_EQ(screen.text("bannerLabel"), label);
        EXPECT_EQ(hex(screen.color("bannerLabel")), hex(InstrumentPalette::blockedRed()));
        EXPECT_EQ(screen.text("bannerDetail"),
                  "Input failed validation and has been hidden. Reconnect only after "
                  "resolving the reported cause.");
        EXPECT_EQ(screen.find("bannerIcon")->property("name").toString(), "exclamationmark.octagon.fill");
        EXPECT_EQ(screen.text("streamCellValue"), "BLOCKED");
        EXPECT_EQ(screen.window->title(), "Skelda NLOS — blocked");
        EXPECT_EQ(screen.text("evidenceCellValue"), "NONE");
        EXPECT_FALSE(screen.shown("frameTags"));
        EXPECT_FALSE(screen.shown("provenance"));
        EXPECT_EQ(screen.find("spatialPanel")->property("watermark").toString(), QString());
        EXPECT_TRUE(screen.find("spatialPanel")->property("showsEmptyState").toBool());
        EXPECT_TRUE(screen.all("trackRow-").isEmpty());
        screen.screenshot(screenshot);
    };

    screen.send(screen.envelope(NLOSSource::synthetic, 1, 2));
    ASSERT_TRUE(screen.model->frame().present());
    // Captured ten seconds ago: stale on arrival.
    auto stale = messages::validEnvelope({.source = NLOSSource::synthetic,
                                          .nowUnixMs = screen.clock.nowUnixMs() - 10'000,
                                          .sessionId = testing::SimulatorFixture::defaultSessionId,
                                          .sequence = 2});
    screen.send(stale);
    expectBlocked(QStringLiteral("Frame is stale and was hidden."), QStringLiteral("STALE"),
                  QStringLiteral("blocked-stale"));
    EXPECT_TRUE(screen.shown("disconnectButton"));

    // The next valid frame of the still-open stream shows again.
    screen.send(screen.envelope(NLOSSource::synthetic, 3, 2));
    EXPECT_EQ(screen.text("bannerLabel"), "SYNTHETIC");
    EXPECT_EQ(screen.all("trackRow-").size(), 2);

    screen.send(std::string("{\"schema\":"));
    expectBlocked(QStringLiteral("Frame is not a valid skelda.nlos.track.v1 envelope."),
                  QStringLiteral("LIVE UNVERIFIED"), QStringLiteral("blocked-transport-open"));

    screen.send(screen.envelope(NLOSSource::synthetic, 4, 1));
    ASSERT_TRUE(screen.model->frame().present());
    screen.clock.advance(messages::expiresAfterNowMs);
    screen.settle();
    expectBlocked(QStringLiteral("Frame sim-session-1#4 expired; all tracks were hidden."),
                  QStringLiteral("STALE"), QStringLiteral("blocked-expired"));

    // Nothing open and the setup refused: a blocked state with no transport.
    screen.click("disconnectButton");
    screen.type("endpointField", QString());
    screen.click("connectButton");
    expectBlocked(QStringLiteral("Enter a valid wss endpoint."), QStringLiteral("DISCONNECTED"),
                  QStringLiteral("blocked-setup"));
    EXPECT_FALSE(screen.shown("disconnectButton"));
}

// A stream that ends by itself keeps the fixed text as the status and says why on a second,
// selectable line under it, which a screen reader meets by its text.
TEST(ContentView, AStreamThatEndsByItselfSaysWhyUnderTheStatus) {
    ScreenHarness screen;
    QSignalSpy heard(screen.window->findChild<ScreenAnnouncements*>(), &ScreenAnnouncements::announcement);
    EXPECT_FALSE(screen.shown("statusReason"));
    screen.type("endpointField", screen.server.endpoint().toString());
    screen.type("tokenField", QString(40, u'w'));
    screen.click("connectButton");
    ASSERT_TRUE(screen.waitFor([&] { return !screen.model->transportActive(); }));
    screen.settle();
    EXPECT_EQ(screen.text("statusMessage"), "Disconnected; all tracks are hidden.");
    const QString reason = QStringLiteral("The pipeline refused the pairing token (HTTP 401).");
    EXPECT_EQ(screen.text("statusReason"), reason);
    EXPECT_TRUE(screen.shown("statusReason"));
    EXPECT_EQ(accessibleName(screen.find("statusReason")), reason);
    EXPECT_TRUE(screen.find("statusReason")->property("selectByMouse").toBool());
    EXPECT_TRUE(screen.find("statusReason")->property("readOnly").toBool());
    EXPECT_GT(screen.find("statusReason")->y(), screen.find("statusMessage")->y());
    // A screen reader hears the reason with the failure it explains, and not again with the end.
    QStringList texts;
    for (const QList<QVariant>& arguments : heard) {
        texts.append(arguments.at(0).toString());
    }
    EXPECT_EQ(texts, (QStringList{"Opening authenticated secure stream…",
                                  "Secure stream ended; all tracks were hidden. " + reason,
                                  "Disconnected; all tracks are hidden."}));
    screen.screenshot(QStringLiteral("ended-with-reason"));

    screen.connectToServer();
    EXPECT_FALSE(screen.shown("statusReason"));
}

// Whatever the pipeline names after the pairing token reaches no text on the screen.
TEST(ContentView, ATokenThePipelineEchoesIsNeverShown) {
    ScreenHarness screen;
    screen.connectToServer();
    const std::string token = screen.server.pairingToken().toStdString();
    auto frame = screen.envelope(NLOSSource::live, 1, 2);
    for (const char* member : {"algorithmVersion", "provenance.sensorModel", "tracks.0.trackId"}) {
        frame = messages::withMember(std::move(frame), member, token);
    }
    screen.send(frame);
    ASSERT_TRUE(screen.model->frame().present());
    const QString all = screen.shownTexts().join(u'\n');
    EXPECT_FALSE(all.contains(QString::fromStdString(token))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("[token]"))) << all.toStdString();
}

// The connect and disconnect buttons follow the transport: while one is active Disconnect is the
// primary button in Connect's place, Reconnect under it, and the section says where the stream
// goes; the forget button and the stored-token placeholder appear together, exactly while a token
// for the endpoint is in the keyring.
TEST(ContentView, TransportControlsAndTheStoredTokenOverARealKeyring) {
    auto secrets = testing::SecretServiceFixture::shared();
    ASSERT_TRUE(secrets) << secrets.error();
    ScreenOptions options;
    options.secureItems = nullptr;
    ScreenHarness screen(options);
    auto* tokenField = screen.find("tokenField");
    EXPECT_EQ(screen.text("transportState"), "Not connected");
    // Within the transport section: the page around it may reflow as the status line above grows
    // (the still page under the pointer is the layout test's), but Disconnect takes Connect's place.
    const auto place = [&](const char* objectName) {
        auto* item = screen.find(objectName);
        return item->mapRectToItem(screen.find("section05"), QRectF(0, 0, item->width(), item->height()));
    };
    const QRectF connectPlace = place("connectButton");

    screen.connectToServer();
    const QString authority = QStringLiteral("localhost:%1").arg(screen.server.simulator().port());
    EXPECT_EQ(screen.text("transportState"), "Connected to " + authority);
    EXPECT_EQ(screen.window->title(), "Skelda NLOS — connected to " + authority);
    EXPECT_FALSE(screen.shown("connectButton"));
    EXPECT_TRUE(screen.shown("disconnectButton"));
    EXPECT_EQ(screen.find("disconnectButton")->metaObject()->className(),
              screen.find("connectButton")->metaObject()->className()); // the primary style
    EXPECT_EQ(place("disconnectButton"), connectPlace);
    EXPECT_EQ(screen.text("reconnectButton"), "Reconnect secure stream");
    EXPECT_GT(place("reconnectButton").top(), connectPlace.bottom());
    EXPECT_EQ(tokenField->property("text").toString(), QString());
    EXPECT_EQ(tokenField->property("placeholderText").toString(), "Token stored in keyring");
    EXPECT_TRUE(screen.shown("forgetButton"));
    screen.screenshot(QStringLiteral("stored-token"));

    screen.click("disconnectButton");
    EXPECT_EQ(screen.text("statusMessage"), "Disconnected; all tracks are hidden.");
    EXPECT_EQ(screen.text("connectButton"), "Connect secure stream");
    EXPECT_EQ(screen.text("transportState"), "Not connected");
    EXPECT_EQ(screen.window->title(), "Skelda NLOS — disconnected");
    EXPECT_FALSE(screen.shown("disconnectButton"));
    EXPECT_FALSE(screen.shown("reconnectButton"));
    EXPECT_EQ(screen.text("bannerLabel"), "DISCONNECTED");
    EXPECT_TRUE(screen.shown("forgetButton"));

    // An empty token field connects with the stored token.
    screen.click("connectButton");
    ASSERT_TRUE(screen.waitFor([&] { return screen.model->statusMessage() == AppModel::connectedMessage; }));
    const auto handshakes = screen.server.simulator().handshakes();
    ASSERT_EQ(handshakes.size(), 2);
    EXPECT_EQ(handshakes.back().authorization, "Bearer " + screen.server.pairingToken());

    screen.click("forgetButton");
    EXPECT_EQ(screen.text("statusMessage"), "Pairing token removed from the keyring.");
    EXPECT_FALSE(screen.model->transportActive());
    EXPECT_FALSE(screen.shown("forgetButton"));
    EXPECT_FALSE(screen.shown("disconnectButton"));
    EXPECT_EQ(tokenField->property("placeholderText").toString(), "Pairing token");
    screen.screenshot(QStringLiteral("token-forgotten"));

    screen.click("connectButton");
    EXPECT_EQ(screen.text("statusMessage"),
              "Enter a pairing token. None is stored for this server authority.");
}

// The screen speaks this computer's words: no text shown or read aloud, in the states that carry
// the keyring, capability and depth camera words, names another platform's components.
TEST(ContentView, NoTextNamesAnotherPlatformsComponents) {
    const QStringList foreign{"Keychain", "ARKit", "iPhone", "iPad", "Apple", "Settings"};
    QStringList seen;
    const auto look = [&](ScreenHarness& screen, const char* state) {
        const QStringList texts = screen.shownTexts();
        for (const QString& text : texts) {
            for (const QString& word : foreign) {
                EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive)) << state << ": " << text.toStdString();
            }
        }
        seen << texts;
    };
    {
        ScreenHarness screen;
        look(screen, "fresh");
        screen.connectToServer();
        screen.click("nlos-spatial-mode-pointCloud");
        look(screen, "stored token, point cloud");
        screen.click("forgetButton");
        look(screen, "token forgotten");
    }
    {
        ScreenOptions options;
        options.capabilities = std::make_shared<testing::FakeCapabilitySource>(false, false, false, false);
        ScreenHarness screen(options);
        screen.click("startValidationButton");
        look(screen, "no depth camera");
    }
    {
        ScreenOptions options;
        options.camera = std::make_shared<testing::FakeCameraAccess>(CameraAccess::denied);
        ScreenHarness screen(options);
        screen.click("startValidationButton");
        look(screen, "camera access refused");
    }
    // The walk read the words that replace the foreign ones.
    const QString all = seen.join(QLatin1Char('\n'));
    for (const char* word :
         {"Token stored in keyring", "this computer's keyring", "Pairing token removed from the keyring.",
          "Depth capability probe", "Depth stream", "No depth camera found.", "Camera access is unavailable.",
          "not raw depth camera"}) {
        EXPECT_TRUE(all.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
    }
}

// The desktop's screen saver, as a desktop announces it on the session bus.
void announceScreenSaver(bool active) {
    auto secrets = testing::SecretServiceFixture::shared();
    ASSERT_TRUE(secrets) << secrets.error();
    QDBusConnection desktop = QDBusConnection::connectToBus(QString::fromStdString((*secrets)->busAddress()),
                                                            QStringLiteral("fake-screen-saver"));
    ASSERT_TRUE(desktop.isConnected());
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                      QStringLiteral("org.freedesktop.ScreenSaver"),
                                                      QStringLiteral("ActiveChanged"));
    changed << active;
    ASSERT_TRUE(desktop.send(changed));
}

enum class Leave { hideWindow, minimiseWindow, closeWindow, lockSession };

std::string leaveName(Leave leave) {
    switch (leave) {
    case Leave::hideWindow:
        return "HideWindow";
    case Leave::minimiseWindow:
        return "MinimiseWindow";
    case Leave::closeWindow:
        return "CloseWindow";
    case Leave::lockSession:
        return "LockSession";
    }
    return {};
}

// No stream and no validation run outlive the window leaving the user's view; coming back reconnects
// nothing and says, beside the status and in the status bar, why the stream is closed.
class LeavingTheForeground : public ::testing::TestWithParam<Leave> {};

TEST_P(LeavingTheForeground, ClosesTheStreamAndCancelsTheRun) {
    ScreenHarness screen;
    screen.connectToServer();
    screen.send(screen.envelope(NLOSSource::synthetic, 1, 2));
    screen.click("startValidationButton");
    ASSERT_EQ(screen.text("runStateWord"), "CALIBRATION 15S");

    switch (GetParam()) {
    case Leave::hideWindow:
        screen.window->hide();
        break;
    case Leave::minimiseWindow:
        screen.window->showMinimized();
        break;
    case Leave::closeWindow:
        screen.window->close();
        break;
    case Leave::lockSession:
        announceScreenSaver(true);
        break;
    }
    ASSERT_TRUE(screen.waitFor([&] { return !screen.model->transportActive(); }));
    EXPECT_EQ(screen.session().state(), VisibleDepthValidationSession::VisibleDepthRunState::cancelled);

    // Back in view: still closed, nothing drawn, the user reconnects by hand.
    announceScreenSaver(false);
    screen.window->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.window.get()));
    screen.settle(100);
    EXPECT_FALSE(screen.model->transportActive());
    EXPECT_EQ(screen.server.simulator().handshakes().size(), 1);
    EXPECT_EQ(screen.text("bannerLabel"), "DISCONNECTED");
    EXPECT_EQ(screen.text("statusMessage"), "Disconnected; all tracks are hidden.");
    EXPECT_TRUE(screen.find("spatialPanel")->property("showsEmptyState").toBool());
    EXPECT_EQ(screen.text("connectButton"), "Connect secure stream");
    EXPECT_EQ(screen.text("runStateWord"), "CANCELLED");
    const QString notice = QStringLiteral("The stream closed while the %1; reconnect to resume.")
                               .arg(GetParam() == Leave::minimiseWindow ? "window was minimised"
                                    : GetParam() == Leave::lockSession  ? "session was locked"
                                                                        : "window was hidden");
    EXPECT_EQ(screen.text("statusReason"), notice);
    EXPECT_TRUE(screen.text("statusBarStatus").endsWith(notice))
        << screen.text("statusBarStatus").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTheForeground,
                         ::testing::Values(Leave::hideWindow, Leave::minimiseWindow, Leave::closeWindow,
                                           Leave::lockSession),
                         [](const auto& param) { return leaveName(param.param); });

// A visible monitor beside the terminal or browser the user works in keeps streaming: neither
// another window taking the focus nor another application becoming active is leaving the view.
TEST(ContentView, TheStreamSurvivesTheFocusMovingToAnotherWindow) {
    ScreenHarness screen;
    screen.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window.get()));
    screen.connectToServer();
    screen.send(screen.envelope(NLOSSource::synthetic, 1, 2));
    screen.click("startValidationButton");

    QWindow terminal;
    terminal.resize(200, 200);
    terminal.show();
    terminal.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminal));
    EXPECT_FALSE(screen.window->isActive());
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
        Qt::ApplicationInactive);
    screen.settle(100);

    EXPECT_TRUE(screen.model->transportActive());
    EXPECT_EQ(screen.text("runStateWord"), "CALIBRATION 15S");
    screen.send(screen.envelope(NLOSSource::synthetic, 2, 2));
    EXPECT_EQ(screen.model->frame().sequence(), 2U);
    EXPECT_EQ(screen.all("trackRow-").size(), 2);
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
        Qt::ApplicationActive);
}

TEST(ContentView, ProjectLinksShowOnlyForWebAddressesAndOpenInTheBrowser) {
    struct Case {
        const char* explainer;
        const char* feedback;
        bool shown;
    };
    for (const auto& c :
         {Case{"https://skelda.example.org/explainer", "https://github.com/example/skelda/issues/1690", true},
          Case{"http://skelda.example.org/", "http://github.example.org/issues/1690", true},
          Case{"ftp://skelda.example.org/explainer", "mailto:feedback@example.org", false},
          Case{"skelda.example.org/explainer", "https://", false}, Case{"not a url", "", false}}) {
        SCOPED_TRACE(c.explainer);
        ScreenOptions options;
        options.explainerAddress = QString::fromLatin1(c.explainer);
        options.feedbackAddress = QString::fromLatin1(c.feedback);
        ScreenHarness screen(options);
        EXPECT_EQ(screen.shown("explainerLink"), c.shown);
        EXPECT_EQ(screen.shown("feedbackLink"), c.shown);
        EXPECT_EQ(screen.shown("validationFeedbackLink"), c.shown);
        if (!c.shown) {
            continue;
        }
        EXPECT_EQ(accessibleDescription(screen.find("explainerLink")),
                  "Opens the Skelda NLOS explainer in your browser");
        EXPECT_EQ(accessibleDescription(screen.find("feedbackLink")), "Opens issue 1690 on GitHub");
        EXPECT_EQ(screen.text("validationFeedbackLink"), "Open issue 1690 to submit feedback");
        OpenedLinks links;
        screen.click("explainerLink");
        screen.click("feedbackLink");
        screen.click("validationFeedbackLink");
        EXPECT_EQ(links.opened, (QList<QUrl>{QUrl(options.explainerAddress), QUrl(options.feedbackAddress),
                                             QUrl(options.feedbackAddress)}));
        screen.screenshot(QStringLiteral("links"));
    }
}

bool accessibilityIgnored(QQuickItem* item) {
    return QQmlProperty(item, QStringLiteral("Accessible.ignored"), qmlContext(item)).read().toBool();
}

// What a screen reader meets, walking the window's accessibility tree: each grouping is one
// element under one name, every text inside it is hidden from accessibility, and decorations are
// hidden too.
TEST(ContentView, ScreenReadersMeetOneElementPerGroup) {
    ScreenHarness screen;
    screen.connectToServer();
    screen.send(screen.envelope(NLOSSource::synthetic, 7, 1));
    ASSERT_TRUE(screen.model->frame().present());
    screen.click("startValidationButton");

    QStringList met;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (node->state().invisible) {
            return;
        }
        if (const QString name = node->text(QAccessible::Name); !name.isEmpty()) {
            met << name;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i)) {
                walk(child);
            }
        }
    };
    walk(QAccessible::queryAccessibleInterface(screen.window.get()));

    struct Group {
        const char* objectName;
        const char* name;
    };
    const Group groups[] = {
        {"heroTitle", "NLOS FIELD MONITOR"},
        {"statusChip", "SYNTHETIC"},
        {"streamCell", "STREAM, SECURE"},
        {"evidenceCell", "EVIDENCE, L0_SYNTHETIC"},
        {"privacyStrip", "PRIVACY GUARD ACTIVE, FAIL CLOSED"},
        {"provenanceSENSOR", "SENSOR, skelda-tof-1"},
        {"provenanceHISTOGRAM", "HISTOGRAM, not preserved"},
        {"trackRow-track-0",
         "Track track-0, tracking, confidence 82 percent, position x 1.250000 y -0.500000 "
         "z 3.000000 meters"},
        {"capability-worldPose", "World pose, available"},
        {"capability-rawPhotonHistograms", "Raw photon histograms, unavailable"},
        {"metricFps", "FPS, 0.0"},
        {"metricRemaining", "REMAINING, 15s"},
        {"evidenceLegend", "EVIDENCE LEGEND, VERIFIED, UNVERIFIED, SYNTHETIC, A label describes evidence "
                           "provenance, not certainty about the physical world."},
        {"statusBar",
         "SECURE, Validated frame 7 with 1 displayable track(s)., 0.0 fps, validation 45 s left"},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group.objectName);
        if (QLatin1String(group.objectName) != QLatin1String("statusChip")) {
            EXPECT_EQ(met.count(QString::fromUtf8(group.name)), 1) << met.join(" | ").toStdString();
        }
        QQuickItem* item = screen.find(group.objectName);
        EXPECT_EQ(accessibleName(item), group.name);
        for (auto* text : item->findChildren<QQuickItem*>()) {
            if (text->inherits("QQuickText") || text->inherits("QQuickTextEdit")) {
                EXPECT_TRUE(accessibilityIgnored(text)) << text->property("text").toString().toStdString();
            }
        }
    }
    // Every other text on the page is met by its own text; texts inside a control name the control.
    const std::function<void(QQuickItem*, bool)> visitTexts = [&](QQuickItem* item, bool insideControl) {
        if (!item->isVisible() || item->opacity() <= 0) {
            return;
        }
        insideControl = insideControl || item->inherits("QQuickAbstractButton") ||
                        item->inherits("QQuickTextField") || item->inherits("QQuickTrackCanvas");
        const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
        // A no-break space (kept together on screen) is read as a space.
        const QString text = item->property("text").toString().replace(QChar(0xa0), QLatin1Char(' '));
        if (isText && !insideControl && !text.isEmpty() && !accessibilityIgnored(item)) {
            EXPECT_TRUE(met.contains(accessibleName(item)) &&
                        accessibleName(item).contains(text, Qt::CaseInsensitive))
                << text.toStdString() << " read as " << accessibleName(item).toStdString();
        }
        for (auto* child : item->childItems()) {
            visitTexts(child, insideControl);
        }
    };
    visitTexts(screen.window->contentItem(), false);
    EXPECT_EQ(met.count(QStringLiteral("Disconnected; no track evidence is displayed.")), 0);
    EXPECT_EQ(met.count(QStringLiteral("Validated frame 7 with 1 displayable track(s).")), 1);
    EXPECT_EQ(met.count(QStringLiteral("Current signal state")), 1);
    EXPECT_EQ(met.count(QStringLiteral("05 / TRANSPORT")), 1);
    const QString where = QStringLiteral("Connected to localhost:%1").arg(screen.server.simulator().port());
    EXPECT_EQ(met.count(where), 1);
    EXPECT_EQ(accessibleName(screen.find("transportStateRow")), where);
    // The chip, the banner's label and the source tag all read SYNTHETIC.
    EXPECT_EQ(met.count(QStringLiteral("SYNTHETIC")), 3);
    for (const char* control : {"L0_SYNTHETIC", "SEQ 7", "Synthetic evidence watermark",
                                "Plan view with 1 gated hidden target hypotheses", "Spatial visualization",
                                "Secure WebSocket endpoint", "Pairing token", "Validation phase progress"}) {
        EXPECT_EQ(met.count(QString::fromUtf8(control)), 1) << control;
    }
    for (const char* decoration : {"orbitalSignature", "bannerCircle", "bannerIcon"}) {
        EXPECT_TRUE(accessibilityIgnored(screen.find(decoration))) << decoration;
    }
}

// A keyboard user in a phone-sized window: Tab walks the controls in reading order and the page
// follows the focus; the scroll keys move the page; Enter connects, Left/Right switch the picker,
// Esc cancels a run; the focused control wears the accent ring.
TEST(ContentView, TheKeyboardReachesAndShowsEveryControl) {
    ScreenOptions options;
    options.height = 932;
    ScreenHarness screen(options);
    screen.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window.get()));
    auto* scroller = screen.find("scroller");
    auto contentY = [&] { return scroller->property("contentY").toDouble(); };
    auto focused = [&] { return screen.window->activeFocusItem(); };
    auto inView = [&](QQuickItem* item) {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return area.top() >= 0 && area.bottom() <= screen.window->height();
    };

    // The page scrolls from the start, before any control has the focus.
    QTest::keyClick(screen.window.get(), Qt::Key_PageDown);
    EXPECT_GT(contentY(), 0);
    QTest::keyClick(screen.window.get(), Qt::Key_Home);
    EXPECT_DOUBLE_EQ(contentY(), 0);

    // Tab order is reading order, and every stop is scrolled into view with its ring shown.
    QStringList order;
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(screen.window.get(), Qt::Key_Tab);
        screen.settle();
        QQuickItem* item = focused();
        ASSERT_NE(item, nullptr);
        order << item->objectName();
        EXPECT_TRUE(inView(item)) << item->objectName().toStdString();
        if (item->inherits("QQuickAbstractButton")) {
            EXPECT_TRUE(item->property("visualFocus").toBool());
        }
    }
    EXPECT_EQ(order.mid(0, 4), (QStringList{"aboutLink", "nlos-spatial-mode-targets", "startValidationButton",
                                            "endpointField"}))
        << order.join(", ").toStdString();
    EXPECT_GT(contentY(), 0);
    // Shift+Tab walks back the same way, and the page follows it up.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(screen.window.get(), Qt::Key_Backtab);
    }
    screen.settle();
    EXPECT_EQ(focused()->objectName(), "startValidationButton") << order.join(", ").toStdString();
    EXPECT_TRUE(inView(focused()));
    QImage ring = screen.window->grabWindow();
    const QRectF start = focused()->mapRectToScene(QRectF(0, 0, focused()->width(), focused()->height()));
    EXPECT_EQ(ring.pixelColor(QPoint(int(start.center().x()), int(start.top() - 2))).name(),
              InstrumentPalette::signalCyan().name());
    ring.save(QStringLiteral(SKELDA_BINARY_DIR "/screenshots/keyboard-focus.png"));

    // Left and Right switch the picker and keep the focus on the selection.
    QTest::keyClick(screen.window.get(), Qt::Key_Backtab);
    screen.settle();
    ASSERT_EQ(focused()->objectName(), "nlos-spatial-mode-targets");
    QTest::keyClick(screen.window.get(), Qt::Key_Right);
    screen.settle();
    EXPECT_EQ(screen.view()->property("spatialMode").toString(), "pointCloud");
    EXPECT_EQ(focused()->objectName(), "nlos-spatial-mode-pointCloud");
    QTest::keyClick(screen.window.get(), Qt::Key_Right);
    EXPECT_EQ(screen.view()->property("spatialMode").toString(), "pointCloud");
    QTest::keyClick(screen.window.get(), Qt::Key_Left);
    screen.settle();
    EXPECT_EQ(screen.view()->property("spatialMode").toString(), "targets");

    // The scroll keys, from a control that has no use for them.
    const double bottom = scroller->property("contentHeight").toDouble() - scroller->height();
    QTest::keyClick(screen.window.get(), Qt::Key_End);
    EXPECT_DOUBLE_EQ(contentY(), bottom);
    QTest::keyClick(screen.window.get(), Qt::Key_Home);
    EXPECT_DOUBLE_EQ(contentY(), 0);
    QTest::keyClick(screen.window.get(), Qt::Key_PageDown);
    const double page = contentY();
    EXPECT_GT(page, scroller->height() / 2);
    QTest::keyClick(screen.window.get(), Qt::Key_Down);
    EXPECT_GT(contentY(), page);
    QTest::keyClick(screen.window.get(), Qt::Key_Up);
    QTest::keyClick(screen.window.get(), Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(contentY(), 0);

    // A real scroll bar: shown while the page overflows, and dragging its thumb scrolls.
    auto* bar = screen.find("scrollBar");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->width(), 8);
    const QPointF thumb = bar->mapToScene(QPointF(bar->width() / 2, 10));
    QTest::mousePress(screen.window.get(), Qt::LeftButton, Qt::NoModifier, thumb.toPoint());
    QTest::mouseMove(screen.window.get(), (thumb + QPointF(0, 200)).toPoint());
    QTest::mouseRelease(screen.window.get(), Qt::LeftButton, Qt::NoModifier,
                        (thumb + QPointF(0, 200)).toPoint());
    screen.settle();
    EXPECT_GT(contentY(), 200);

    // Enter in either field connects.
    auto* endpoint = screen.find("endpointField");
    endpoint->forceActiveFocus(Qt::TabFocusReason);
    for (const QChar character : screen.server.endpoint().toString()) {
        QTest::keyClick(screen.window.get(), character.toLatin1());
    }
    QTest::keyClick(screen.window.get(), Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), "tokenField");
    for (const QChar character : QString::fromLatin1(screen.server.pairingToken())) {
        QTest::keyClick(screen.window.get(), character.toLatin1());
    }
    QTest::keyClick(screen.window.get(), Qt::Key_Return);
    ASSERT_TRUE(screen.waitFor([&] { return screen.model->statusMessage() == AppModel::connectedMessage; }));
    screen.model->disconnectStream();
    endpoint->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(screen.window.get(), Qt::Key_Enter);
    ASSERT_TRUE(screen.waitFor([&] { return screen.model->statusMessage() == AppModel::connectedMessage; }));

    // Esc cancels a run in progress, wherever the focus is; without a run it does nothing.
    QTest::keyClick(screen.window.get(), Qt::Key_Escape);
    EXPECT_EQ(screen.text("runStateWord"), "READY");
    screen.find("startValidationButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(screen.window.get(), Qt::Key_Space);
    screen.settle();
    ASSERT_EQ(screen.text("runStateWord"), "CALIBRATION 15S");
    QTest::keyClick(screen.window.get(), Qt::Key_Escape);
    screen.settle();
    EXPECT_EQ(screen.text("runStateWord"), "CANCELLED");
    EXPECT_TRUE(screen.model->transportActive());
}

// Focus is never lost: when the focused control disappears, the control that took its place has
// the focus, with its ring, and Enter acts on it (Connect and Disconnect, Start and Cancel, Prepare
// and Share); with no replacement it goes to the next control of its section in reading order, else
// the one before it.
TEST(ContentView, TheFocusGoesToTheControlThatReplacedTheOneThatDisappeared) {
    ScreenHarness screen;
    screen.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window.get()));
    const auto focusedName = [&] {
        QQuickItem* item = screen.window->activeFocusItem();
        return item != nullptr ? item->objectName() : QString();
    };
    const auto pressOn = [&](const char* control, int key, const char* then) {
        SCOPED_TRACE(control);
        if (focusedName() != QLatin1String(control)) {
            screen.find(control)->forceActiveFocus(Qt::TabFocusReason);
        }
        ASSERT_EQ(focusedName(), control);
        QTest::keyClick(screen.window.get(), static_cast<Qt::Key>(key));
        ASSERT_TRUE(screen.waitFor([&] { return focusedName() == QLatin1String(then); }))
            << "the focus is on " << focusedName().toStdString();
        EXPECT_TRUE(screen.find(then)->property("visualFocus").toBool());
        screen.settle(); // laid out again before the next click lands
    };

    screen.type("endpointField", screen.server.endpoint().toString());
    screen.type("tokenField", QString::fromLatin1(screen.server.pairingToken()));
    QTest::keyClick(screen.window.get(), Qt::Key_Tab);
    pressOn("connectButton", Qt::Key_Return, "disconnectButton");
    ASSERT_TRUE(screen.model->transportActive());
    pressOn("disconnectButton", Qt::Key_Enter, "connectButton");
    ASSERT_TRUE(screen.waitFor([&] { return !screen.model->transportActive(); }));
    pressOn("connectButton", Qt::Key_Return, "disconnectButton");
    screen.model->disconnectStream();
    ASSERT_TRUE(screen.waitFor([&] { return focusedName() == QLatin1String("connectButton"); }));

    pressOn("startValidationButton", Qt::Key_Space, "cancelValidationButton");
    pressOn("cancelValidationButton", Qt::Key_Return, "startValidationButton");
    screen.click("exportConsentToggle");
    pressOn("prepareExportButton", Qt::Key_Return, "shareButton");
    // Enter on Share acts: no folder opens here, and the error says so.
    QTest::keyClick(screen.window.get(), Qt::Key_Enter);
    screen.settle();
    EXPECT_EQ(screen.text("exportError"), AppModel::folderNotOpenedMessage);

    // Forget has no replacement and nothing follows it in its section: the control before it there
    // takes the focus.
    pressOn("forgetButton", Qt::Key_Return, "connectButton");
}

// Assistive technology presses buttons through the accessibility action interface, as AT-SPI's
// "Press" does; the masked token field is named, and never hands out the token it holds.
TEST(ContentView, AssistivePressActsAndTheTokenFieldIsNamedButMasked) {
    ScreenHarness screen;
    auto press = [](QQuickItem* item) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press(screen.find("nlos-spatial-mode-pointCloud"));
    EXPECT_EQ(screen.view()->property("spatialMode").toString(), "pointCloud");
    press(screen.find("connectButton"));
    EXPECT_EQ(screen.text("statusMessage"), "Enter a valid wss endpoint.");

    auto* token = screen.find("tokenField");
    screen.type("tokenField", QStringLiteral("secret-token-value"));
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(token);
    EXPECT_EQ(field->text(QAccessible::Name), "Pairing token");
    EXPECT_TRUE(field->state().passwordEdit);
    ASSERT_NE(field->textInterface(), nullptr);
    const QString read = field->textInterface()->text(0, field->textInterface()->characterCount());
    EXPECT_FALSE(read.contains(QStringLiteral("secret"))) << read.toStdString();
    EXPECT_EQ(read.size(), QStringLiteral("secret-token-value").size());
}

// The texts a user may need elsewhere can be selected and copied; Share says when no folder opens
// and keeps the file's path to copy.
TEST(ContentView, StatusPathAndErrorsCanBeCopiedAndShareSaysWhenNoFolderOpens) {
    ScreenHarness screen;
    auto* status = screen.find("statusMessage");
    QMetaObject::invokeMethod(status, "selectAll");
    QMetaObject::invokeMethod(status, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Disconnected; no track evidence is displayed.");
    EXPECT_TRUE(status->property("selectByMouse").toBool());
    EXPECT_TRUE(status->property("readOnly").toBool());
    for (const char* selectable : {"endpointField", "provenanceValue"}) {
        EXPECT_TRUE(screen.find(selectable)->property("selectByMouse").toBool()) << selectable;
    }

    screen.click("startValidationButton");
    screen.session().cancel();
    screen.settle();
    screen.click("exportConsentToggle");
    screen.click("prepareExportButton");
    ASSERT_TRUE(screen.shown("shareButton"));
    const QString path = screen.text("preparedFilePath");
    EXPECT_TRUE(path.endsWith(QStringLiteral(".json"))) << path.toStdString();

    // No opener on this platform: the error line says so, the path stays, both can be copied.
    screen.click("shareButton");
    EXPECT_TRUE(screen.shown("exportError"));
    EXPECT_EQ(screen.text("exportError"), AppModel::folderNotOpenedMessage);
    EXPECT_EQ(accessibleName(screen.find("exportError")),
              QStringLiteral("Export error: ") + AppModel::folderNotOpenedMessage);
    EXPECT_TRUE(screen.shown("preparedFilePath"));
    auto* shown = screen.find("preparedFilePath");
    QMetaObject::invokeMethod(shown, "selectAll");
    QMetaObject::invokeMethod(shown, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

    // With a file manager the folder opens and the error goes.
    OpenedLinks links;
    screen.click("shareButton");
    EXPECT_EQ(links.opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())}));
    EXPECT_FALSE(screen.shown("exportError"));
}

} // namespace
} // namespace skelda

#include "ContentViewTest.moc"
