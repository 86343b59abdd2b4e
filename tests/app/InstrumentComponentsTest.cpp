/*
 * Checks the instrument components, mostly by loading small QML snippets in a window and comparing
 * grabbed pixels, property values and accessible names with expected ones. Inputs are set from C++
 * on the window or an item, or come from simulated mouse events, and many tests run in steps that
 * build on the state left by the step before. Expected colours are computed from palette values by
 * blending layers in painting order, so a change to a layer's opacity or order in a component
 * needs the matching change here. The painter test needs no window and draws prepared scenes
 * straight into images.
 */
#include "QtPrinters.h"
#include "QuickHarness.h"
#include "app/canvas/TrackCanvas.h"
#include "app/canvas/TrackCanvasScene.h"
#include "app/model/TrackValue.h"
#include "app/presentation/EvidencePresenter.h"
#include "app/style/AppFonts.h"
#include "app/style/InstrumentPalette.h"
#include "tests/support/DisplayFrames.h"

#include <QAccessible>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <cstdlib>
#include <gtest/gtest.h>

namespace skelda {
namespace {

using testing::QuickHarness;

// The defaults describe an unremarkable tracking target, so a test spells out only the fields it
// is about.
NLOSTrack track(std::string id, Vector3 position, double confidence = 0.83,
                NLOSTrackState state = NLOSTrackState::tracking, Vector3 covariance = {0.3, 0.5, 0.2}) {
    NLOSTrack value;
    value.trackId = std::move(id);
    value.state = state;
    value.positionM = position;
    value.covarianceDiagonalM2 = covariance;
    value.confidence = confidence;
    return value;
}

// Order matters to the callers: one test moves entry 0 and changes the state of entry 1, and that
// second entry is the only degraded one.
std::vector<NLOSTrack> sampleTracks() {
    return {track("t-0007", {1.2, 1.1, 3.0}),
            track("t-0012", {-2.4, 0.6, 1.5}, 0.375, NLOSTrackState::degraded),
            track("relay-ghost-0003", {0.4, 2.2, 5.5}, 0.125)};
}

// Colours compared in 8 bits with room for anti-aliasing and blending rounding.
void expectPixel(const QImage& image, QPointF at, const QColor& expected, int tolerance = 3) {
    // toPoint() rounds to the nearest pixel, so a computed position such as (295.62, 48.36) is
    // read at (296, 48). The point must lie inside the image. Alpha is not compared.
    const QColor actual = image.pixelColor(at.toPoint());
    EXPECT_LE(std::abs(actual.red() - expected.red()), tolerance)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_LE(std::abs(actual.green() - expected.green()), tolerance) << actual.name().toStdString();
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), tolerance) << actual.name().toStdString();
}

// Source-over blending onto an opaque bottom, whose alpha is ignored; the result is opaque. White
// at 0.1 over a channel of 0.5 gives 0.1 + 0.45 = 0.55. Stacked layers are written as nested calls
// with the lowest layer innermost.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// GalleryTest writes its pages to the same directory, and saving replaces a file of the same name.
// The directory is created on demand, so a test does not depend on another having run first.
QString galleryPath(const QString& name) {
    const QString dir = QStringLiteral(SKELDA_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Magenta, so that a pixel the canvas leaves uncovered cannot be mistaken for one it painted.
const QString windowColour = QStringLiteral("color: \"#ff00ff\"\n");

TEST(TrackCanvasRenderTest, TargetsPaintGroundInsideTheRoundedClipAndTheCoreAtItsCentre) {
    QuickHarness harness(windowColour + "TrackCanvas { objectName: \"canvas\"; width: 390; height: 310 }",
                         390, 310);
    // The canvas is filled directly from C++, so this test covers the painting alone and not the
    // QML bindings.
    auto* canvas = harness.find<TrackCanvas>("canvas");
    // For the position (3, 0, 4) the core is expected at (195 + 100.62, 155 - 106.64), which is
    // (295.62, 48.36) in the 390 by 310 image.
    canvas->setTracks({track("t-1", {3, 0, 4})});
    const QImage image = harness.grab();
    // The points below are absolute pixels, so a grab of another size would make each of them
    // meaningless; hence the ASSERT.
    ASSERT_EQ(image.size(), QSize(390, 310));

    // Inside the clip, away from grid and cross-hair lines: the canvas ground.
    expectPixel(image, QPointF(30, 30), TrackCanvasColors::ground());
    expectPixel(image, QPointF(365, 295), TrackCanvasColors::ground());
    // The very corner lies outside the radius-16 clip: the window shows through.
    expectPixel(image, QPointF(0, 0), QColor(255, 0, 255));
    expectPixel(image, QPointF(389, 309), QColor(255, 0, 255));
    // The core sits at (W/2 + 0.258 W, H/2 − 0.344 H) in full target cyan.
    expectPixel(image, QPointF(195 + 0.258 * 390, 155 - 0.344 * 310), TrackCanvasColors::targetCyan());
    // The frame's whole 1-point line lies inside the drawing: the edge pixels carry its full 0.24.
    const QColor frame = over(InstrumentPalette::withOpacity(TrackCanvasColors::systemCyan(), 0.24),
                              TrackCanvasColors::ground());
    // One point on each side, taken well away from the rounded corners and from the middle lines,
    // where the cross-hair would add its own colour. The last column is 389 and the last row 309.
    for (const QPointF edge : {QPointF(100, 0), QPointF(0, 100), QPointF(389, 200), QPointF(300, 309)}) {
        expectPixel(image, edge, frame);
    }
    // The relay origin dot (diameter 6 at the centre), beside the cross-hair: system green at 0.8.
    expectPixel(image, QPointF(196, 156),
                over(InstrumentPalette::withOpacity(TrackCanvasColors::systemGreen(), 0.8),
                     TrackCanvasColors::ground()));
    // The saved image is only for viewing; the result of save() is not checked.
    image.save(galleryPath("canvas-targets-single"));
}

TEST(TrackCanvasRenderTest, PointCloudPaintsEachCloudCentreInTheTrackColour) {
    QuickHarness harness(windowColour + "TrackCanvas { objectName: \"canvas\"; width: 390; height: 310; "
                                        "mode: \"pointCloud\" }",
                         390, 310);
    auto* canvas = harness.find<TrackCanvas>("canvas");
    canvas->setTracks(sampleTracks());
    const QImage image = harness.grab();
    // The scene is rebuilt from the canvas's own tracks at the same size, which tells the test
    // where each centre belongs. It therefore checks that the painting agrees with the scene, not
    // that the scene's geometry is right.
    const auto scene = trackCanvasScene(canvas->tracks(), TrackCanvasMode::pointCloud, QSizeF(390, 310));
    int centres = 0;
    for (const auto& primitive : scene.primitives) {
        // The diameter of 6 is what picks the cloud centres out of the other primitives. If that
        // size changes in the scene, this filter must follow.
        if (const auto* dot = std::get_if<CanvasDot>(&primitive); dot != nullptr && dot->diameter == 6) {
            expectPixel(image, dot->centre, dot->color);
            ++centres;
        }
    }
    // Without this count the loop would also pass when no dot matched at all. The sample has three
    // tracks, so three centres are due.
    EXPECT_EQ(centres, 3);
    expectPixel(image, QPointF(0, 0), QColor(255, 0, 255));
    image.save(galleryPath("canvas-point-cloud"));
}

TEST(TrackCanvasRenderTest, QmlListOfTrackValuesAndModeTextDriveTheCanvasAndItsAccessibleName) {
    QuickHarness harness(
        "property var tracks: []\nproperty string mode: \"targets\"\n"
        "TrackCanvas { objectName: \"canvas\"; width: 390; height: 310; tracks: root.tracks; "
        "mode: root.mode }",
        390, 310);
    auto* canvas = harness.find<TrackCanvas>("canvas");
    auto* window = &harness.window();
    // The name is fetched anew on each call, so each check sees the text for the inputs in force
    // at that moment.
    const auto accessibleName = [&] {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(canvas);
        EXPECT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Graphic);
        return face->text(QAccessible::Name);
    };
    EXPECT_EQ(accessibleName(), "Plan view with 0 gated hidden target hypotheses");

    // Set on the window rather than on the canvas, so the value has to travel through the QML
    // binding.
    window->setProperty("tracks", TrackValue::list(sampleTracks()));
    EXPECT_EQ(canvas->tracks(), sampleTracks());
    EXPECT_EQ(accessibleName(), "Plan view with 3 gated hidden target hypotheses");

    window->setProperty("mode", "pointCloud");
    EXPECT_EQ(canvas->mode(), TrackCanvasMode::pointCloud);
    EXPECT_EQ(accessibleName(), "Projected LiDAR reconstruction cloud with 3 gated hidden target hypotheses");

    // Any other text yields no mode: the canvas keeps the one it has.
    window->setProperty("mode", "PointCloud");
    // The rejected text differs from the valid one only in its capital P, so matching is
    // case-sensitive.
    EXPECT_EQ(canvas->mode(), TrackCanvasMode::pointCloud);
    EXPECT_EQ(canvas->modeText(), "pointCloud");

    // Entries that are not TrackValue are not drawn, but the list still binds.
    window->setProperty("tracks",
                        QVariantList{QVariant::fromValue(TrackValue(sampleTracks()[0])), QVariant(3)});
    // Of the two entries only the TrackValue is left; the number 3 was dropped.
    EXPECT_EQ(canvas->tracks().size(), 1U);
}

// The steps run idle, pressed, released and hovered, first for the primary and then for the
// secondary button, with the disabled check last because a disabled button would take no presses.
TEST(InstrumentButtonTest, PressingChangesOnlyFillAndShadowOpacityAndThePointerWashesIt) {
    QuickHarness harness(
        "color: Style.background\n"
        "ColumnLayout { width: 300; spacing: 20; y: 20\n"
        " InstrumentPrimaryButtonStyle { objectName: \"primary\"; text: \"Connect secure stream\"; "
        "accent: Style.signalCyan }\n"
        " InstrumentSecondaryButtonStyle { objectName: \"secondary\"; text: \"Cancel validation\"; "
        "accent: Style.syntheticOrange }\n}",
        300, 160);
    auto* primary = harness.find("primary");
    auto* secondary = harness.find("secondary");
    EXPECT_EQ(primary->width(), 300);
    EXPECT_GE(primary->height(), 48);
    EXPECT_GE(secondary->height(), 48);

    // The components expose their current colours as properties, so opacities can be read exactly
    // instead of being inferred from blended pixels.
    const auto alpha = [](QQuickItem* item, const char* property) {
        return item->property(property).value<QColor>().alphaF();
    };
    EXPECT_NEAR(alpha(primary, "fillColor"), 1.0, 1e-3);
    EXPECT_NEAR(alpha(primary, "shadowColor"), 0.22, 1e-3);
    EXPECT_NEAR(alpha(secondary, "fillColor"), 0.06, 1e-3);
    EXPECT_NEAR(alpha(secondary, "borderColor"), 0.42, 1e-3);
    EXPECT_EQ(secondary->property("borderColor").value<QColor>().rgb(),
              InstrumentPalette::syntheticOrange().rgb());

    // Despite its name this is a point 8 units in from the left edge at mid height, where the
    // plain fill is expected rather than the label. It is mapped to window coordinates because
    // both the mouse events and the image use them.
    const QPointF primaryCentre = primary->mapToScene(QPointF(8, primary->height() / 2));
    const QImage released = harness.grab();
    expectPixel(released, primaryCentre, InstrumentPalette::signalCyan());

    // The button stays down until the matching mouseRelease, so all checks in between see the
    // pressed state.
    QTest::mousePress(&harness.window(), Qt::LeftButton, {}, primaryCentre.toPoint());
    EXPECT_NEAR(alpha(primary, "fillColor"), 0.72, 1e-3);
    EXPECT_NEAR(alpha(primary, "shadowColor"), 0.08, 1e-3);
    EXPECT_EQ(primary->scale(), 1.0);
    EXPECT_EQ(primary->opacity(), 1.0);
    // The translucent fill shows the weaker shadow (inside the shape at its full 0.08) beneath.
    const QImage pressed = harness.grab();
    // Traced through both layers, the fill gives 0.72 cyan and lets 0.28 through, of which 0.08 is
    // shadow: 0.72 + 0.0224 = 0.7424 cyan and 0.2576 background.
    expectPixel(pressed, primaryCentre,
                over(InstrumentPalette::withOpacity(InstrumentPalette::signalCyan(), 0.72),
                     over(InstrumentPalette::withOpacity(InstrumentPalette::signalCyan(), 0.08),
                          InstrumentPalette::background())),
                4);
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, {}, primaryCentre.toPoint());
    EXPECT_NEAR(alpha(primary, "fillColor"), 1.0, 1e-3);
    EXPECT_NEAR(alpha(primary, "shadowColor"), 0.22, 1e-3);

    const QPointF secondaryPoint = secondary->mapToScene(QPointF(8, secondary->height() / 2));
    QTest::mousePress(&harness.window(), Qt::LeftButton, {}, secondaryPoint.toPoint());
    EXPECT_NEAR(alpha(secondary, "fillColor"), 0.12, 1e-3);
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, {}, secondaryPoint.toPoint());
    EXPECT_NEAR(alpha(secondary, "fillColor"), 0.06, 1e-3);
    // Serves twice: as the base under the hover wash and as the expected colour once the pointer
    // has left.
    const QColor secondaryIdle =
        over(InstrumentPalette::withOpacity(InstrumentPalette::syntheticOrange(), 0.06),
             InstrumentPalette::background());
    // The pointer resting on it washes it lighter; gone, the button is as it was.
    EXPECT_TRUE(secondary->property("hovered").toBool());
    // The release left the pointer over the button, so the wash, white at 0.1, lies on top of the
    // idle colour.
    expectPixel(harness.grab(), secondaryPoint,
                over(InstrumentPalette::withOpacity(Qt::white, 0.1), secondaryIdle), 4);
    // The column starts at y = 20, so y = 4 is above both buttons and ends the hover.
    QTest::mouseMove(&harness.window(), QPoint(150, 4));
    EXPECT_FALSE(secondary->property("hovered").toBool());
    expectPixel(harness.grab(), secondaryPoint, secondaryIdle, 4);

    // The style never dims a disabled button by itself.
    primary->setEnabled(false);
    EXPECT_EQ(primary->opacity(), 1.0);
    EXPECT_NEAR(alpha(primary, "fillColor"), 1.0, 1e-3);
}

TEST(SpatialPanelTest, EmptyStateAndWatermarkFollowTheirInputs) {
    QuickHarness harness("color: Style.background\n"
                         "SpatialPanel { objectName: \"panel\"; width: 390; watermark: \"SYNTHETIC\" }",
                         390, 310);
    auto* panel = harness.find("panel");
    // The QML sets only a width, so the 310 comes from the panel itself.
    EXPECT_EQ(panel->height(), 310);
    EXPECT_TRUE(panel->property("showsEmptyState").toBool());
    panel->setProperty("tracks", TrackValue::list(sampleTracks()));
    EXPECT_FALSE(panel->property("showsEmptyState").toBool());
    QString watermarkName;
    // The watermark is recognised by the ending of its accessible name. Only direct children are
    // visited, and one without an accessible interface is skipped by the null check.
    for (auto* child : panel->childItems()) {
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(child);
            face != nullptr && face->text(QAccessible::Name).endsWith("evidence watermark")) {
            watermarkName = face->text(QAccessible::Name);
            EXPECT_TRUE(child->isVisible());
        }
    }
    // Also fails when no child matched, since the name is then still empty.
    EXPECT_EQ(watermarkName, "Synthetic evidence watermark");
}

// Pixels of the watermark's orange (red well above green and blue) inside an item's area.
int orangePixelsIn(const QImage& image, const QQuickItem* item) {
    // The item's rectangle is widened to whole pixels in window coordinates; bottom() and right()
    // are inclusive, hence the <= in the loops. The area has to lie within the image.
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The palette's orange, about (255, 156, 59), passes with 255 > 196 and 156 > 79.
            // Greys never pass, because their channels are equal.
            count += pixel.red() > pixel.green() + 40 && pixel.green() > pixel.blue() + 20 ? 1 : 0;
        }
    }
    return count;
}

// The one mark that tells a recorded frame from a live one lies above the empty-state badge,
// which itself is opaque, in both modes.
TEST(SpatialPanelTest, WatermarkLiesAboveTheOpaqueEmptyStateInBothModes) {
    for (const char* mode : {"targets", "pointCloud"}) {
        SCOPED_TRACE(mode);
        QuickHarness harness(
            QStringLiteral("color: Style.background\n"
                           "SpatialPanel { objectName: \"panel\"; width: 390; mode: \"%1\" }")
                .arg(QLatin1String(mode)),
            390, 310);
        auto* panel = harness.find("panel");
        auto* badge = harness.find("emptyState");
        ASSERT_TRUE(badge->isVisible());
        // The baseline: without a watermark nothing in the badge's area counts as orange, so
        // whatever is found afterwards comes from the mark.
        EXPECT_EQ(orangePixelsIn(harness.grab(), badge), 0);
        panel->setProperty("watermark", "REPLAY");
        const QImage marked = harness.grab();
        // The badge is opaque, so orange within its area can only have been painted above it.
        EXPECT_GT(orangePixelsIn(marked, badge), 50);
        marked.save(galleryPath(QStringLiteral("spatial-panel-replay-%1").arg(QLatin1String(mode))));
    }
}

} // namespace
} // namespace skelda

namespace skelda {
namespace {

// The canvas item keeps one CanvasPainter for its life: what it keeps between paints must never
// show a previous scene.
TEST(CanvasPainterTest, AReusedPainterPaintsWhatAFreshOneDoes) {
    // This test creates no harness, so it loads the fonts itself before any label is drawn.
    ASSERT_TRUE(AppFonts::load().has_value());
    const auto render = [](CanvasPainter& canvasPainter, const CanvasScene& scene) {
        QImage image(scene.size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvasPainter.paint(painter, scene);
        // Painting has to end before the image is handed back, while no painter is active on it.
        painter.end();
        return image;
    };
    std::vector<NLOSTrack> other = sampleTracks();
    other[0].positionM = {-3, 2, 6};
    other[1].state = NLOSTrackState::tracking;
    // The order is the test. Each scene changes something a painter might have kept: first the
    // mode, then the tracks, then the width, then everything is emptied in the other mode, and
    // finally the tracks return.
    const CanvasScene scenes[] = {
        trackCanvasScene(sampleTracks(), TrackCanvasMode::targets, QSizeF(390, 310)),
        trackCanvasScene(sampleTracks(), TrackCanvasMode::pointCloud, QSizeF(390, 310)),
        trackCanvasScene(other, TrackCanvasMode::pointCloud, QSizeF(390, 310)),
        trackCanvasScene(other, TrackCanvasMode::pointCloud, QSizeF(320, 310)),
        trackCanvasScene({}, TrackCanvasMode::targets, QSizeF(320, 310)),
        trackCanvasScene(other, TrackCanvasMode::targets, QSizeF(320, 310)),
    };
    CanvasPainter reused;
    for (const auto& scene : scenes) {
        CanvasPainter fresh;
        // QImage compares size and pixels exactly, without tolerance, so even a faint leftover of
        // an earlier scene fails.
        EXPECT_EQ(render(reused, scene), render(fresh, scene));
    }
}

} // namespace
} // namespace skelda

namespace skelda {
namespace {

// Each input is a property of the window bound to the presenter, and the values are never reset,
// so every step starts from what the previous ones left.
TEST(EvidencePresenterQmlTest, BindsFromQmlAndFollowsEachInput) {
    QuickHarness harness(
        "property int state: 0\nproperty string message: \"\"\nproperty bool active: false\n"
        "EvidencePresenter { id: evidence; objectName: \"evidence\"; connectionState: root.state; "
        "statusMessage: root.message; transportActive: root.active }\n"
        "property string label: evidence.label\nproperty color tint: evidence.color\n"
        "property string level: evidence.evidenceLevelText\n"
        "property color stream: evidence.streamColor\nproperty string icon: evidence.presentation.icon",
        10, 10);
    QQuickWindow& root = harness.window();
    EXPECT_EQ(root.property("label").toString(), "DISCONNECTED");
    EXPECT_EQ(root.property("level").toString(), "NONE");
    EXPECT_EQ(root.property("icon").toString(), "antenna.radiowaves.left.and.right.slash");

    root.setProperty("state", static_cast<int>(ConnectionState::blocked));
    root.setProperty("active", true);
    EXPECT_EQ(root.property("label").toString(), "LIVE UNVERIFIED");
    EXPECT_EQ(root.property("tint").value<QColor>(), InstrumentPalette::blockedRed());
    EXPECT_EQ(root.property("stream").value<QColor>(), InstrumentPalette::blockedRed());
    // Only the message changes here; state and activity stay as they were, so the text alone turns
    // the label to STALE.
    root.setProperty("message", "Frame expired; all tracks were hidden.");
    EXPECT_EQ(root.property("label").toString(), "STALE");

    // L3 is refused by the decoder; the banner still has a row for it.
    TrackDisplayFrame frame = messages::displayFrame({.source = NLOSSource::live});
    frame.evidenceLevel = EvidenceLevel::l3Corroborated;
    // The frame is set on the presenter itself, as the window declares no property for it.
    harness.find<QObject>("evidence")->setProperty("frame", QVariant::fromValue(FrameValue(frame)));
    root.setProperty("state", static_cast<int>(ConnectionState::connected));
    // The expiry message is still set, yet it no longer decides the label once the state is
    // connected and the frame carries this level.
    EXPECT_EQ(root.property("label").toString(), "LIVE VERIFIED");
    EXPECT_EQ(root.property("level").toString(), "L3_CORROBORATED");
}

} // namespace
} // namespace skelda
