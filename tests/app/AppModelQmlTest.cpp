// The model as the screen sees it: a QML object (no window) bound to it through the Skelda.App
// module reads every property member by member, follows its changes and calls its commands.

#include "QtPrinters.h"
#include "app/AppQml.h"
#include "app/model/AppModel.h"
#include "app/presentation/CapabilityRows.h"
#include "tests/app/AppModelHarness.h"
#include "tests/support/DisplayFrames.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>
#include <memory>

namespace skelda {
namespace {

using testing::AppModelHarness;

// The bindings copy model state into plain properties that the test reads from C++, so a property
// without a working change signal shows up as a stale value. `sequence` is a var because QML's int
// has 32 bits. `prepare` folds the export result into one string, the URL on success and the error
// text otherwise, so a single return value covers both outcomes.
const char* const screenSource = R"(
import QtQml
import Skelda.App

QtObject {
    required property AppModel model

    readonly property bool hasFrame: model.frame.present
    readonly property var sequence: model.frame.sequence
    readonly property string source: model.frame.source
    readonly property int trackCount: model.frameTracks.length
    readonly property string lastTrack: trackCount > 0 ? model.frameTracks[trackCount - 1].trackId : ""
    readonly property string status: model.statusMessage
    readonly property int connectionState: model.connectionState
    readonly property bool active: model.transportActive
    readonly property bool sceneDepth: model.capabilities.sceneDepthAvailable
    readonly property var capabilityRows: ScreenFormat.capabilityRows(model.capabilities)
    readonly property string reason: model.capabilities.rawPhotonHistogramReason
    readonly property string runState: ScreenFormat.runStateWord(model.visibleDepthSession.state)
    readonly property bool hasDiagnostic: model.visibleDepthSession.diagnostic.present
    readonly property string permission: model.visibleDepthSession.diagnostic.cameraPermission
    readonly property real remaining: model.visibleDepthSession.metrics.phaseSecondsRemaining
    readonly property url exportedFile: model.diagnosticFileURL

    function type(endpoint, token) { model.endpointText = endpoint; model.pairingToken = token }
    function connectStream() { model.connectStream() }
    function startRun() { model.startVisibleDepthValidation() }
    function leave() { model.leaveForeground() }
    function prepare(consent) {
        const result = model.prepareDiagnosticExport(consent)
        return result.ok ? result.url.toString() : result.error
    }
}
)";

// Walks one screen through the model's life in order: the idle state, a displayed frame, a refused
// connection, then a validation run that is started, cancelled and exported. Each stage builds on
// the state the one before it left, so the blocks cannot be reordered freely. No event loop runs
// between a change and its check; the bindings have to update within the call itself.
TEST(AppModelQmlTest, TheScreenReadsFollowsAndCommandsTheModel) {
    // The capability checks below depend on these flags: no scene depth, smoothed depth available,
    // no scene mesh.
    AppModelHarness harness(
        testing::onDevice(std::make_shared<testing::FakeCapabilitySource>(true, false, true, false)));
    AppModel& model = *harness.model;
    // Declared after the harness and before the screen, so destruction runs screen, component,
    // engine, model, and no binding outlives what it reads.
    QQmlEngine engine;
    ASSERT_TRUE(prepareQmlEngine(engine));
    QQmlComponent component(&engine);
    // The source comes from memory; the URL names it in error messages and serves as the base for
    // relative lookups.
    component.setData(screenSource, QUrl(QStringLiteral("qrc:/model-screen.qml")));
    // `model` is a required property, so it has to be given at creation; setting it afterwards
    // would be too late and create would return null.
    std::unique_ptr<QObject> screen(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    ASSERT_NE(screen, nullptr) << component.errorString().toStdString();

    EXPECT_EQ(screen->property("hasFrame"), false);
    EXPECT_EQ(screen->property("status"), QStringLiteral("Disconnected; no track evidence is displayed."));
    EXPECT_EQ(screen->property("sceneDepth"), false);
    const QVariantList rows = screen->property("capabilityRows").toList();
    // An ASSERT, because rows[1] and rows[2] are indexed below.
    ASSERT_EQ(rows.size(), 5);
    // A variant of another type would convert to a default-made row, so the name check also proves
    // that the list carries real CapabilityRowValue entries.
    const auto smoothed = rows[1].value<CapabilityRowValue>();
    EXPECT_EQ(smoothed.name(), "Smoothed depth");
    EXPECT_EQ(smoothed.availability(), "available");
    const auto mesh = rows[2].value<CapabilityRowValue>();
    EXPECT_EQ(mesh.key(), "sceneMesh");
    EXPECT_EQ(mesh.availability(), "unavailable");
    EXPECT_EQ(screen->property("reason").toString().toStdString(),
              CapabilityReport::fixedRawPhotonHistogramReason);
    EXPECT_EQ(screen->property("runState"), QStringLiteral("READY"));
    EXPECT_EQ(screen->property("hasDiagnostic"), false);

    const TrackDisplayFrame frame = messages::displayFrame(
        {.source = NLOSSource::synthetic, .sessionId = "s1", .sequence = 42, .trackCount = 3});
    // Events go straight into the model, with no server or socket. The connecting event comes
    // first, as it would on a real stream, and the frame then moves the state to connected.
    model.apply(NLOSStreamEvent::connecting());
    model.apply(NLOSStreamEvent::frame(frame));
    EXPECT_EQ(screen->property("hasFrame"), true);
    EXPECT_EQ(screen->property("sequence").toULongLong(), 42U);
    EXPECT_EQ(screen->property("source"), QStringLiteral("synthetic"));
    EXPECT_EQ(screen->property("trackCount"), 3);
    // Track ids count from 0, so the last of three tracks, at index 2, is "track-2".
    EXPECT_EQ(screen->property("lastTrack"), QStringLiteral("track-2"));
    EXPECT_EQ(screen->property("active"), true);
    EXPECT_EQ(screen->property("connectionState"), static_cast<int>(ConnectionState::connected));

    // Two-way text: the screen writes the fields, then connects; the failure reaches it.
    QMetaObject::invokeMethod(screen.get(), "type", Q_ARG(QVariant, QStringLiteral("ws://insecure.example/")),
                              Q_ARG(QVariant, QStringLiteral("typed")));
    // Read from the model rather than the screen, which proves that the assignments in QML reached
    // its setters.
    EXPECT_EQ(model.endpointText(), QStringLiteral("ws://insecure.example/"));
    EXPECT_EQ(model.pairingToken(), QStringLiteral("typed"));
    // The typed endpoint uses ws, not wss, so it is refused on the spot. The refusal also clears
    // the frame shown before, so old tracks do not stay beside a blocked connection.
    QMetaObject::invokeMethod(screen.get(), "connectStream");
    EXPECT_EQ(screen->property("hasFrame"), false);
    EXPECT_EQ(screen->property("connectionState"), static_cast<int>(ConnectionState::blocked));
    EXPECT_EQ(screen->property("status").toString(),
              "Only a bounded wss endpoint without embedded credentials is allowed.");

    QMetaObject::invokeMethod(screen.get(), "startRun");
    EXPECT_EQ(screen->property("runState"), QStringLiteral("CALIBRATION 15S"));
    // Exactly 15, because the harness's clock is virtual and nothing advances it here.
    EXPECT_EQ(screen->property("remaining"), 15);
    // Functions in QML without declared types take and return QVariant, so the arguments and this
    // result must be QVariant for invokeMethod to find them.
    QVariant refused;
    QMetaObject::invokeMethod(screen.get(), "prepare", Q_RETURN_ARG(QVariant, refused),
                              Q_ARG(QVariant, true));
    // Consent is given, so the running validation alone is the cause of the refusal.
    EXPECT_EQ(refused, QStringLiteral("Complete or cancel a validation run before exporting."));
    // Leaving the foreground cancels the run, yet a cancelled run still yields a diagnostic. That
    // is what makes the export below possible.
    QMetaObject::invokeMethod(screen.get(), "leave");
    EXPECT_EQ(screen->property("runState"), QStringLiteral("CANCELLED"));
    EXPECT_EQ(screen->property("hasDiagnostic"), true);
    EXPECT_EQ(screen->property("permission"), QStringLiteral("granted"));

    // The same call with the same consent as before now succeeds, since the run has ended.
    QVariant exported;
    QMetaObject::invokeMethod(screen.get(), "prepare", Q_RETURN_ARG(QVariant, exported),
                              Q_ARG(QVariant, true));
    EXPECT_EQ(exported.toString(), model.diagnosticFileURL().toString());
    EXPECT_EQ(screen->property("exportedFile").toUrl(), model.diagnosticFileURL());
    // Two empty URLs would also compare equal above, so this makes sure that a file was really
    // named.
    EXPECT_FALSE(model.diagnosticFileURL().isEmpty());
}

} // namespace
} // namespace skelda
