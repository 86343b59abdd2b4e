// Section 04 of the real screen driving a real validation session over the fake depth device in
// virtual time: phase progress and live metrics, cancel, the diagnostic preview, consent, the
// prepared file and its share, a new run, and the honest failure of a device without depth.

#include "QtPrinters.h"
#include "ScreenHarness.h"
#include "app/style/InstrumentPalette.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

namespace skelda {
namespace {

using testing::ScreenHarness;
using testing::ScreenOptions;
using RunState = VisibleDepthValidationSession::VisibleDepthRunState;

// The alpha channel is part of the string (#AARRGGBB), so two colours that differ just in opacity
// compare as different, and a failed check prints both values in readable form.
QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// An item without an accessibility interface yields an empty string, so a check against expected
// text fails with a message instead of crashing on a null pointer.
QString accessible(QQuickItem* item, QAccessible::Text text) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(item);
    return interface != nullptr ? interface->text(text) : QString();
}

// Receives what the screen asks the desktop to open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // URL handlers are registered per scheme for the whole process, and Qt calls this one by the
    // name "open". That is why open must stay a slot and the class needs Q_OBJECT and the moc
    // include at the end.
    OpenedLinks() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Gives the scheme back to the desktop, so Qt holds no handler for an object that is gone.
    // Keep the instance in a scope just around the click it observes.
    ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Frames at 59.94 per second, all depth valid but one sampled pixel, moving 0.2 mm/s, while the
// virtual clock runs `seconds` on (or until the run ends).
class Camera {
public:
    // Holds the screen by reference, so the harness must be declared before the camera and outlive
    // it. One depth map is shared by the frames of the run; just the timestamp and position
    // change.
    explicit Camera(ScreenHarness& screen) : screen_(screen), map_(testing::uniformDepthMap(256, 192, 1.2F)) {
        // Zero depth counts as not valid. This one pixel keeps coverage below 100 percent, which
        // the panel then shows as 99%, so the tests can tell a measured figure from a default of
        // full coverage.
        map_->writeFloat32(0, 0, 0.0F);
    }

    // Plays the part of a camera in virtual time: step the clock to the next frame, deliver the
    // frame, let Qt handle its events. Successive calls carry on where the last one stopped, since
    // the frame number and elapsed time are members.
    void film(double seconds) {
        const double interval = 1.0 / 59.94;
        // Rounded down to whole frames: 3.02 s gives 181 (3.02 x 59.94 = 181.02), and 46 s gives
        // 2757. The loop also ends as soon as the session leaves its running state, so asking for
        // too many seconds is harmless.
        const auto frames = static_cast<int>(std::floor(seconds / interval));
        for (int i = 0; i < frames && screen_.session().isInProgress(); ++i) {
            ++frame_;
            // The step is the difference between two rounded absolute times, so rounding errors do
            // not add up: the first frames land at 17, 33 and 50 ms. A constant 17 ms step would
            // be 285 ms ahead after 899 frames and shift the phase changes.
            screen_.clock.advance(static_cast<std::uint64_t>(std::llround(frame_ * interval * 1000.0)) -
                                  elapsedMs_);
            elapsedMs_ = static_cast<std::uint64_t>(std::llround(frame_ * interval * 1000.0));
            // Frame timestamps start from 500 s while the virtual clock counts from its own start,
            // but both grow by the same interval. The clock is moved first, so the session handles
            // the frame at the time it belongs to.
            screen_.frames->deliver(
                testing::depthFrame(500.0 + frame_ * interval,
                                    {static_cast<float>(0.0002 * frame_ * interval), 1.5F, -0.25F}, map_));
            // Work queued by this frame runs before the loop asks again whether the session is in
            // progress and before the clock moves on.
            QCoreApplication::processEvents();
        }
        screen_.settle();
    }

private:
    ScreenHarness& screen_;
    std::shared_ptr<MemoryDepthPixelBuffer> map_;
    int frame_ = 0;
    std::uint64_t elapsedMs_ = 0;
};

// A fraction from 0 to 1 for the current phase; it starts again at 0 with the next phase, unlike
// the runProgress bar, which spans both.
double progress(ScreenHarness& screen) {
    return screen.find("validationProgress")->property("value").toDouble();
}
QString progressValueText(ScreenHarness& screen) {
    return accessible(screen.find("validationProgress"), QAccessible::Description);
}
// The inner item is called metricValue in each tile, so the search has to start from the named
// tile; a search of the whole screen could not tell them apart.
QString metric(ScreenHarness& screen, const char* name) {
    return screen.findIn(screen.find(QString::fromLatin1(name)), "metricValue")->property("text").toString();
}

// Follows one run through calibration into the wall scan and then cancels it. The filmed times lie
// slightly past the whole second, so the rounded figures do not hang on a single frame.
TEST(ValidationPanel, ARunShowsPhaseProgressAndLiveMetricsUntilCancelled) {
    ScreenHarness screen;
    Camera camera(screen);
    screen.click("startValidationButton");
    EXPECT_EQ(screen.text("runStateWord"), "CALIBRATION 15S");
    EXPECT_EQ(hex(screen.color("runStateWord")), hex(InstrumentPalette::syntheticOrange()));
    EXPECT_EQ(screen.text("validationStatus"),
              "Calibration: point at a visible textured surface and move slowly for 15 seconds.");
    EXPECT_TRUE(screen.shown("validationProgress"));
    EXPECT_TRUE(screen.shown("cancelValidationButton"));
    EXPECT_FALSE(screen.shown("startValidationButton"));
    EXPECT_EQ(accessible(screen.find("validationProgress"), QAccessible::Name), "Validation phase progress");
    EXPECT_DOUBLE_EQ(progress(screen), 0.0);

    // The running phase reads "LEFT" and counts down, while a phase still to come shows its
    // planned length.
    EXPECT_EQ(screen.text("phaseCountdown-calibration"), "CALIBRATION 15 S LEFT");
    EXPECT_EQ(screen.text("phaseCountdown-wall_scan"), "WALL SCAN 30 S");

    // 181 frames bring the clock to 3.020 s. The remaining 11.98 s is shown rounded up as 12 s,
    // and the bar moves in whole seconds: 3 / 15 = 0.2 exactly, not 0.2013.
    camera.film(3.02);
    EXPECT_EQ(metric(screen, "metricRemaining"), "12s");
    EXPECT_DOUBLE_EQ(progress(screen), 0.2);
    EXPECT_EQ(progressValueText(screen), "20 percent");
    // The whole run's bar: 3 of 45 s, the calibration's label counting down.
    EXPECT_EQ(accessible(screen.find("runProgress"), QAccessible::Name), "Validation run progress");
    // 3 / 45 is 6.67 percent, and the expected 6 shows that the percentage is cut off rather than
    // rounded.
    EXPECT_EQ(accessible(screen.find("runProgress"), QAccessible::Description), "6 percent");
    EXPECT_EQ(screen.text("phaseCountdown-calibration"), "CALIBRATION 12 S LEFT");
    EXPECT_FALSE(screen.shown("noMovementLine"));
    EXPECT_EQ(metric(screen, "metricFps"), "59.9");
    EXPECT_EQ(metric(screen, "metricDepthCoverage"), "99%");
    // The camera does move, but 0.0002 m/s vanishes in three decimals. This is a measured zero, so
    // the line about a camera without movement stays hidden.
    EXPECT_EQ(metric(screen, "metricMovement"), "0.000 m/s");
    EXPECT_EQ(metric(screen, "metricTracking"), "normal");
    EXPECT_EQ(metric(screen, "metricThermal"), "nominal");
    screen.screenshot(QStringLiteral("validation-calibration"));

    // 725 more frames make 906 in total, or 15.115 s: just past the 15 s calibration. The wall
    // scan has 29.885 s left, shown as 30 s, and the whole run stands at 33 percent.
    camera.film(12.1);
    ASSERT_EQ(screen.text("runStateWord"), "WALL SCAN 30S");
    EXPECT_EQ(metric(screen, "metricRemaining"), "30s");
    EXPECT_DOUBLE_EQ(progress(screen), 0.0);
    EXPECT_EQ(progressValueText(screen), "0 percent");
    EXPECT_EQ(accessible(screen.find("runProgress"), QAccessible::Description), "33 percent");
    EXPECT_EQ(screen.text("phaseCountdown-calibration"), "CALIBRATION DONE");
    EXPECT_EQ(screen.text("phaseCountdown-wall_scan"), "WALL SCAN 30 S LEFT");
    EXPECT_EQ(hex(screen.color("phaseCountdown-wall_scan")), hex(InstrumentPalette::syntheticOrange()));
    EXPECT_EQ(hex(screen.color("phaseCountdown-calibration")), hex(InstrumentPalette::mutedGrey()));

    screen.click("cancelValidationButton");
    EXPECT_EQ(screen.text("runStateWord"), "CANCELLED");
    // What the cut-short run measured stays, the wall scan's first frames too.
    ASSERT_TRUE(screen.shown("phaseResults"));
    EXPECT_TRUE(screen.shown("phaseResult-calibration"));
    EXPECT_TRUE(screen.shown("phaseResult-wall_scan"));
    EXPECT_EQ(hex(screen.color("runStateWord")), hex(InstrumentPalette::mutedGrey()));
    EXPECT_FALSE(screen.shown("validationProgress"));
    EXPECT_FALSE(screen.shown("validationMetrics"));
    EXPECT_EQ(screen.text("startValidationButton"), "Run validation again");
    EXPECT_TRUE(screen.shown("diagnosticPreview"));
    EXPECT_TRUE(screen.shown("exportConsentToggle"));
    auto* prepare = screen.find("prepareExportButton");
    // Without consent the button stays in view but is disabled and dimmed, so both the enabled
    // state and the opacity are checked.
    EXPECT_TRUE(prepare->isVisible());
    EXPECT_FALSE(prepare->isEnabled());
    EXPECT_DOUBLE_EQ(prepare->opacity(), 0.45);
    screen.screenshot(QStringLiteral("validation-cancelled"));
}

TEST(ValidationPanel, ConsentPreparesTheFileToShareAndANewRunClearsIt) {
    ScreenHarness screen;
    Camera camera(screen);
    screen.click("startValidationButton");
    // The two phases last 45 s, so 46 s leaves a margin; film stops delivering once the session
    // has completed.
    camera.film(46.0);
    ASSERT_EQ(screen.session().state(), RunState::completed)
        << screen.session().statusMessage().toStdString();
    EXPECT_EQ(screen.text("runStateWord"), "COMPLETED");
    EXPECT_EQ(hex(screen.color("runStateWord")), hex(InstrumentPalette::verifiedGreen()));
    // The final figures stay, one line per phase: 59.94 frames a second, all but one pixel deep.
    ASSERT_TRUE(screen.shown("phaseResults"));
    // 15 s x 59.94 = 899.1, so 899 whole frames fall in the calibration; 30 s gives 1798.2, hence
    // 1798 for the wall scan.
    EXPECT_EQ(
        screen.findIn(screen.find("phaseResult-calibration"), "metricValue")->property("text").toString(),
        "899 frames  ·  59.9 fps  ·  99% coverage");
    EXPECT_EQ(screen.findIn(screen.find("phaseResult-wall_scan"), "metricValue")->property("text").toString(),
              "1798 frames  ·  59.9 fps  ·  99% coverage");
    EXPECT_EQ(accessible(screen.find("phaseResult-wall_scan"), QAccessible::Name),
              "Wall scan: 1798 frames, 59.9 fps, 99% depth coverage");
    screen.screenshot(QStringLiteral("validation-completed"));

    // Encoded before consent is given, to match the size line of the preview. The file is later
    // compared with a fresh encoding, because consent becomes part of the record.
    const auto encoded = screen.session().diagnostic()->encodedJSON();
    ASSERT_TRUE(encoded);
    QStringList preview;
    // Collects the visible text items below the preview in tree order. The type is matched by
    // class name since QQuickText is not a public Qt class. Comparing the whole list also catches
    // an extra, missing or reordered line.
    for (auto* line : screen.find("diagnosticPreview")->findChildren<QQuickItem*>()) {
        if (line->inherits("QQuickText") && line->isVisible()) {
            preview << line->property("text").toString();
        }
    }
    EXPECT_EQ(preview, (QStringList{
                           "DIAGNOSTIC PREVIEW",
                           "Evidence: direct_depth",
                           "Physical NLOS: " +
                               QString::fromStdString(screen.session().diagnostic()->physicalNLOSStatus()),
                           "Permission: granted",
                           "Phases: 2 aggregate summaries",
                           QStringLiteral("Encoded size: %1 bytes of 65,536 maximum").arg(encoded->size()),
                           "Raw sensor export: false",
                       }));

    auto* prepare = screen.find("prepareExportButton");
    EXPECT_FALSE(prepare->isEnabled());
    screen.click("exportConsentToggle");
    EXPECT_TRUE(screen.view()->property("exportConsent").toBool());
    EXPECT_TRUE(prepare->isEnabled());
    EXPECT_DOUBLE_EQ(prepare->opacity(), 1.0);

    screen.click("prepareExportButton");
    EXPECT_FALSE(screen.shown("prepareExportButton"));
    ASSERT_TRUE(screen.shown("shareButton"));
    EXPECT_EQ(screen.text("shareButton"), "Share diagnostic JSON");
    EXPECT_EQ(screen.find("shareButton")->property("symbol").toString(), "square.and.arrow.up");
    EXPECT_FALSE(screen.shown("exportError"));
    const QString path = screen.text("preparedFilePath");
    EXPECT_EQ(QFileInfo(path).fileName(),
              QStringLiteral("skelda-visible-depth-%1.json")
                  .arg(QString::fromStdString(screen.session().diagnostic()->sessionId())));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file records the consent given on the screen.
    EXPECT_EQ(file.readAll().toStdString(), *screen.session().diagnostic()->encodedJSON());
    EXPECT_NE(file.fileName().toStdString(), std::string());
    screen.screenshot(QStringLiteral("validation-prepared"));

    {
        OpenedLinks links;
        screen.click("shareButton");
        // Sharing opens the folder that holds the file, not the file itself, and does so once.
        EXPECT_EQ(links.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    }
    // "Copy path" beside the path puts the whole of it on the clipboard.
    QGuiApplication::clipboard()->clear();
    screen.click("copyPathButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    // Copying must not leave the path selected in its text field.
    EXPECT_EQ(screen.find("preparedFilePath")->property("selectedText").toString(), QString());
    // The button starts above the lower edge of the path, so it has not wrapped onto a row
    // underneath.
    EXPECT_LT(screen.placeOf("copyPathButton").top(), screen.placeOf("preparedFilePath").bottom());

    // Withdrawing consent withdraws the prepared file; consenting again asks for a new one.
    screen.click("exportConsentToggle");
    EXPECT_FALSE(screen.shown("shareButton"));
    EXPECT_TRUE(screen.shown("prepareExportButton"));
    EXPECT_TRUE(screen.view()->property("diagnosticURL").toUrl().isEmpty());
    screen.click("exportConsentToggle");
    EXPECT_TRUE(screen.shown("prepareExportButton"));
    EXPECT_FALSE(screen.shown("shareButton"));

    // Consent was switched on again just above, so the next check proves that starting a run
    // resets it.
    screen.click("startValidationButton");
    EXPECT_FALSE(screen.view()->property("exportConsent").toBool());
    EXPECT_TRUE(screen.view()->property("diagnosticURL").toUrl().isEmpty());
    EXPECT_EQ(screen.view()->property("exportError").toString(), QString());
    EXPECT_EQ(screen.text("runStateWord"), "CALIBRATION 15S");
    EXPECT_FALSE(screen.shown("diagnosticPreview"));
    EXPECT_FALSE(screen.shown("exportConsentToggle"));
    EXPECT_FALSE(screen.shown("shareButton"));
}

// A depth camera without a pose (the Dummy device, a Kinect): the wall scan keeps its instruction
// and says the camera cannot see its own movement, rather than show a measured 0.000 m/s.
TEST(ValidationPanel, ACameraWithoutPoseSaysItReportsNoMovement) {
    ScreenOptions options;
    options.capabilities = std::make_shared<testing::FakeCapabilitySource>(false, true, false, false);
    options.capabilities->setRunsOnDepthAlone(true);
    ScreenHarness screen(options);
    Camera camera(screen);
    screen.click("startValidationButton");
    ASSERT_EQ(screen.text("runStateWord"), "CALIBRATION 15S")
        << screen.session().statusMessage().toStdString();
    // 905 frames reach 15.098 s, just inside the wall scan, where the movement line appears.
    camera.film(15.1);
    ASSERT_EQ(screen.text("runStateWord"), "WALL SCAN 30S");
    EXPECT_EQ(screen.text("validationStatus"),
              "Wall scan: keep the visible wall in frame and move slowly side to side for 30 seconds.");
    EXPECT_TRUE(screen.shown("noMovementLine"));
    EXPECT_EQ(screen.text("noMovementLine"),
              "This camera reports no movement; keep it pointed at the wall while you move it.");
    // These frames carry the same changing position as in the other tests, so the wording must
    // follow the reported capabilities rather than the frame data.
    EXPECT_EQ(metric(screen, "metricMovement"), "not measured");
    EXPECT_TRUE(screen.layoutProblems().isEmpty()) << screen.layoutProblems().join("; ").toStdString();
    screen.screenshot(QStringLiteral("validation-no-pose"));
}

// The finished run's figures, the prepared file's path with its button and the About dialog fit
// the phone column and the wide window alike.
class FinishedRunLayout : public ::testing::TestWithParam<int> {};

TEST_P(FinishedRunLayout, FiguresPathAndAboutLieInsideTheirCards) {
    const int width = GetParam();
    ScreenOptions options;
    options.width = width;
    ScreenHarness screen(options);
    Camera camera(screen);
    screen.click("startValidationButton");
    // 1198 frames, about 19.99 s, stop some 5 s into the wall scan, so the layout is checked with
    // live metrics showing. The 26 s filmed later carry the run past 45 s to its finished cards.
    camera.film(20);
    EXPECT_TRUE(screen.layoutProblems().isEmpty()) << screen.layoutProblems().join("; ").toStdString();
    screen.screenshotOf("section04", QStringLiteral("validation-wall-scan-%1").arg(width));
    camera.film(26);
    ASSERT_EQ(screen.session().state(), RunState::completed);
    screen.click("exportConsentToggle");
    screen.click("prepareExportButton");
    ASSERT_TRUE(screen.shown("copyPathButton"));
    EXPECT_TRUE(screen.layoutProblems().isEmpty()) << screen.layoutProblems().join("; ").toStdString();
    const QRectF path = screen.placeOf("preparedFilePath");
    const QRectF button = screen.placeOf("copyPathButton");
    EXPECT_LE(path.right(), button.left()) << "the button sits beside the path";
    screen.screenshotOf("section04", QStringLiteral("validation-finished-%1").arg(width));

    // Gives the window a known size, which the bounds of the dialog are measured against below.
    screen.window->resize(width, 900);
    screen.settle();
    QTest::keyClick(screen.window.get(), Qt::Key_F1);
    screen.settle(300);
    auto* dialog = screen.find("aboutScroller");
    // The item's own rectangle starts at 0,0 wherever it sits; mapped to the scene it can be
    // compared with the window's edges.
    const QRectF area = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
    EXPECT_GE(area.left(), 0);
    EXPECT_LE(area.right(), width);
    EXPECT_GE(area.top(), 0);
    EXPECT_LE(area.bottom(), 900);
    screen.screenshot(QStringLiteral("about-%1").arg(width));
}

// 430 is the narrow phone column and 1280 the wide window. The width is part of the screenshot
// names, so the two runs do not overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Widths, FinishedRunLayout, ::testing::Values(430, 1280));

// While the prompt is open there is no phase time to measure, so the bar holds a fixed 0.5. It
// drops to 0 when calibration begins.
TEST(ValidationPanel, WhileThePermissionPromptIsUpTheBarStandsAtHalf) {
    ScreenOptions options;
    options.camera = std::make_shared<testing::FakeCameraAccess>(CameraAccess::undecided);
    ScreenHarness screen(options);
    screen.click("startValidationButton");
    EXPECT_EQ(screen.text("runStateWord"), "PERMISSION");
    EXPECT_EQ(screen.text("validationStatus"), "Waiting for camera permission. No image will be saved.");
    EXPECT_DOUBLE_EQ(progress(screen), 0.5);
    EXPECT_EQ(progressValueText(screen), "50 percent");
    screen.screenshot(QStringLiteral("validation-permission"));

    // The answer comes from another thread, so the screen changes at some later moment; waitFor is
    // needed where a direct check could run too early.
    screen.camera->answerFromAnotherThread(true);
    ASSERT_TRUE(screen.waitFor([&] { return screen.text("runStateWord") == "CALIBRATION 15S"; }));
    EXPECT_DOUBLE_EQ(progress(screen), 0.0);
}

TEST(ValidationPanel, ADeviceWithoutDepthFailsHonestly) {
    ScreenOptions options;
    options.capabilities = std::make_shared<testing::FakeCapabilitySource>(false, false, false, false);
    ScreenHarness screen(options);
    for (const char* row : {"capability-sceneDepth", "capability-smoothedSceneDepth", "capability-sceneMesh",
                            "capability-worldPose", "capability-rawPhotonHistograms"}) {
        // An item without an accessible name gives an empty string, which fails endsWith as well;
        // the row name in the message tells which one it was.
        EXPECT_TRUE(
            accessible(screen.find(QString::fromLatin1(row)), QAccessible::Name).endsWith(", unavailable"))
            << row;
    }
    // The run fails on the click itself, with no frame delivered. A diagnostic is still produced,
    // so the preview appears although there are no phase figures.
    screen.click("startValidationButton");
    EXPECT_EQ(screen.text("runStateWord"), "FAILED");
    EXPECT_EQ(hex(screen.color("runStateWord")), hex(InstrumentPalette::blockedRed()));
    EXPECT_EQ(screen.text("validationStatus"),
              "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an ASUS Xtion or a "
              "Kinect for Xbox 360) and retry.");
    EXPECT_EQ(screen.text("startValidationButton"), "Run validation again");
    EXPECT_TRUE(screen.shown("diagnosticPreview"));
    EXPECT_FALSE(screen.shown("phaseResults")) << "no phase ran: no figures to show";
    screen.screenshot(QStringLiteral("validation-no-depth"));
}

TEST(ValidationPanel, AFailedPreparationShowsItsReason) {
    // The export folder would have to live under a regular file: every write fails.
    QTemporaryDir scratch;
    const QString notAFolder = scratch.filePath(QStringLiteral("file"));
    QFile blocker(notAFolder);
    // Opening for writing creates the file. With a regular file at this path, no folder can be
    // created beneath it, which makes the export fail without touching permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScreenOptions options;
    options.capabilities = std::make_shared<testing::FakeCapabilitySource>(false, false, false, false);
    options.exportBaseDirectory = notAFolder;
    ScreenHarness screen(options);

    // A run that fails for lack of depth still leaves a diagnostic to export, so consent and
    // preparation can be reached without filming 45 s.
    screen.click("startValidationButton");
    screen.click("exportConsentToggle");
    screen.click("prepareExportButton");
    ASSERT_TRUE(screen.shown("exportError"));
    const QString error = screen.text("exportError");
    // The wording of the reason is left open; what matters is that there is one and that the
    // accessible name carries the same text.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(hex(screen.color("exportError")), hex(InstrumentPalette::blockedRed()));
    EXPECT_EQ(accessible(screen.find("exportError"), QAccessible::Name), "Export error: " + error);
    EXPECT_FALSE(screen.shown("shareButton"));
    // The prepare button stays, so the user can try again after a failure.
    EXPECT_TRUE(screen.shown("prepareExportButton"));
    screen.screenshot(QStringLiteral("validation-export-error"));
}

} // namespace
} // namespace skelda

#include "VisibleDepthValidationViewTest.moc"
