// Renders every building block of the screen offscreen into <build>/gallery/*.png, for review by
// eye, and checks each rendered something of its own colours.

#include "QtPrinters.h"
#include "QuickHarness.h"
#include "app/canvas/TrackCanvas.h"
#include "app/style/InstrumentPalette.h"
#include "app/style/SymbolCatalog.h"

#include <QDir>
#include <gtest/gtest.h>
#include <set>

namespace skelda {
namespace {

using testing::QuickHarness;

std::vector<NLOSTrack> galleryTracks(int count) {
    std::vector<NLOSTrack> tracks;
    for (int n = 0; n < count; ++n) {
        NLOSTrack track;
        // Steps of seven keep the ids distinct and four digits long: t-1000, t-1007, up to t-1105
        // for the sixteenth.
        track.trackId = "t-" + std::to_string(1000 + 7 * n);
        // Tracks 1, 4, 7 and so on are degraded, so two tracks are enough to show both states.
        track.state = n % 3 == 1 ? NLOSTrackState::degraded : NLOSTrackState::tracking;
        // Spread over the clamped box (x ±6, y 0…4, z 0…8) so the clouds can be told apart.
        track.positionM = {-5.4 + 0.75 * n, 0.2 + 0.8 * (n % 5), 0.5 * (n % 7)};
        // The three moduli differ, so the variances do not rise and fall together; the third is 0
        // for every fifth track, which puts a zero variance among the cases.
        track.covarianceDiagonalM2 = {0.05 + 0.04 * (n % 4), 0.08 + 0.05 * (n % 3), 0.1 * (n % 5)};
        track.confidence = 0.2 + 0.05 * n;
        tracks.push_back(track);
    }
    return tracks;
}

// Sixteen tracks at one point, and three a few centimetres apart: the crowded labels.
std::vector<NLOSTrack> crowdedTracks(int count) {
    // Only the positions are replaced below; ids, states, variances and confidences stay as
    // generated, so the labels still differ.
    auto tracks = galleryTracks(count);
    for (int n = 0; n < count; ++n) {
        // The count picks the layout: with 16 the offset is 0 and all share x = 0.8, while with 3
        // they stand at 0.8, 0.88 and 0.96.
        tracks[static_cast<std::size_t>(n)].positionM = {0.8 + (count < 16 ? 0.08 * n : 0), 1.2, 2.4};
    }
    return tracks;
}

// One gallery image. The name also becomes the file name, so it must be unique or a later page
// overwrites an earlier one. The track count keeps two cases apart: -1 skips the canvas lookup,
// while 0 demands a canvas and gives it an empty list.
struct Page {
    const char* name;
    int width;
    int height;
    QString body;
    int tracks = -1; // set on every TrackCanvas named "canvas" (or inside a SpatialPanel "panel")
    bool crowded = false;
};

// One row is generated per catalog entry, so a new symbol appears without a change here; the page
// height in pages() is fixed and may have to grow with the list.
QString symbolSheet() {
    QString cells;
    for (const auto& mapping : SymbolCatalog::mappings()) {
        // arg() fills both places marked %1, the icon name and its caption.
        cells += QStringLiteral(
                     "  Row { spacing: 8; SymbolIcon { name: \"%1\"; color: Style.signalCyan; size: 17 }\n"
                     "        Text { text: \"%1\"; color: Style.detailGrey; font.family: Style.mono; "
                     "font.pixelSize: 10; anchors.verticalCenter: parent.verticalCenter } }\n")
                     .arg(QString::fromUtf8(mapping.name.data(), qsizetype(mapping.name.size())));
    }
    return QStringLiteral("color: Style.background\nColumn { x: 16; y: 12; spacing: 4\n") + cells +
           QStringLiteral("}");
}

// Entries leave out trailing fields whose defaults apply. A page whose QML holds no TrackCanvas
// must keep the default track count, or the lookup in the test fails.
std::vector<Page> pages() {
    return {
        {"buttons", 390, 420,
         "color: Style.background\n"
         "ColumnLayout { x: 16; y: 16; width: 358; spacing: 12\n"
         " InstrumentPrimaryButtonStyle { text: \"Connect secure stream\"; accent: Style.signalCyan }\n"
         " InstrumentPrimaryButtonStyle { text: \"Connect secure stream\"; accent: Style.signalCyan; down: "
         "true }\n"
         " InstrumentPrimaryButtonStyle { text: \"Open the visual explainer\"; symbol: \"safari\"; "
         "accent: Style.verifiedGreen }\n"
         " InstrumentSecondaryButtonStyle { text: \"Test guide and feedback\"; "
         "symbol: \"bubble.left.and.exclamationmark.bubble.right\"; accent: Style.verifiedGreen }\n"
         " InstrumentSecondaryButtonStyle { text: \"Cancel validation\"; accent: Style.syntheticOrange }\n"
         " InstrumentSecondaryButtonStyle { text: \"Cancel validation\"; accent: Style.syntheticOrange; "
         "down: true }\n"
         " RowLayout { spacing: 10\n"
         "  InstrumentPrimaryButtonStyle { text: \"Reconnect secure stream\"; accent: Style.signalCyan }\n"
         "  InstrumentSecondaryButtonStyle { text: \"Disconnect\"; accent: Style.signalCyan } }\n}"},
        {"fields", 390, 200,
         "color: Style.panel\n"
         "ColumnLayout { x: 16; y: 16; width: 358; spacing: 12\n"
         " InstrumentInputModifier { Layout.fillWidth: true; text: "
         "\"wss://pipeline.example.net/api/v1/nlos/ws\" }\n"
         " InstrumentInputModifier { Layout.fillWidth: true; placeholderText: \"Token stored in keyring\"; "
         "echoMode: TextInput.Password }\n"
         " InstrumentInputModifier { Layout.fillWidth: true; text: \"secret-token\"; echoMode: "
         "TextInput.Password }\n}"},
        {"section-card", 390, 520,
         "color: Style.background\n"
         "ColumnLayout { x: 16; y: 16; width: 358; spacing: 16\n"
         " SectionCard { index: \"01 / EVIDENCE\"; accent: Style.verifiedGreen; title: \"Current signal "
         "state\"\n"
         "  Flow { Layout.fillWidth: true; spacing: 8\n"
         "   TagPill { text: \"LIVE\"; tagColor: Style.signalCyan }\n"
         "   TagPill { text: \"L2_CALIBRATED\"; tagColor: Style.verifiedGreen }\n"
         "   TagPill { text: \"SEQ 42\"; tagColor: Style.mutedGrey } }\n"
         "  BadgePill { text: \"DIRECT_DEPTH\"; badgeColor: Style.syntheticOrange }\n"
         " }\n"
         " SectionCard { index: \"07 / BOUNDARY\"; accent: Style.syntheticOrange; title: \"Interpretation "
         "boundary\"\n"
         "  Callout { symbol: \"waveform.path.ecg.rectangle\"; calloutColor: Style.signalCyan; text: \"This "
         "client "
         "visualizes validated NLOS output produced by an external transient histogram pipeline.\" }\n"
         "  Callout { symbol: \"exclamationmark.shield\"; calloutColor: Style.syntheticOrange; text: \"The "
         "depth camera's derived "
         "depth is context only. The app never labels it as optical NLOS evidence.\" }\n"
         " }\n}"},
        {"index-labels", 240, 180,
         "color: Style.panel\n"
         "Column { x: 16; y: 16; spacing: 16\n"
         " SectionIndexLabel { text: \"01 / EVIDENCE\"; color: Style.blockedRed }\n"
         " SectionIndexLabel { text: \"02 / SPATIAL\"; color: Style.signalCyan }\n"
         " SectionIndexLabel { text: \"04 / DEVICE\"; color: Style.syntheticOrange }\n"
         " SectionIndexLabel { text: \"06 / CAPABILITY\"; color: Style.replayBlue }\n}"},
        {"grid-and-orbital", 390, 200,
         "color: Style.background\n"
         "InstrumentGrid { anchors.fill: parent }\n"
         "Row { x: 16; y: 40; spacing: 16\n"
         " OrbitalSignatureView { width: 78; height: 78; accent: Style.verifiedGreen }\n"
         " OrbitalSignatureView { width: 78; height: 78; accent: Style.cautionAmber }\n"
         " OrbitalSignatureView { width: 78; height: 78; accent: Style.blockedRed }\n"
         " OrbitalSignatureView { width: 78; height: 78; accent: Style.mutedGrey }\n}"},
        {"symbols", 390, 540, symbolSheet()},
        {"canvas-targets", 390, 310, "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent }", 5},
        {"canvas-targets-empty", 390, 310, "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent }", 0},
        {"canvas-point-cloud", 390, 310,
         "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent; mode: \"pointCloud\" }", 16},
        {"canvas-point-cloud-empty", 390, 310,
         "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent; mode: \"pointCloud\" }", 0},
        {"canvas-targets-16-at-one-point", 390, 310,
         "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent }", 16, true},
        {"canvas-point-cloud-16-at-one-point", 390, 310,
         "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent; mode: \"pointCloud\" }", 16, true},
        {"canvas-targets-3-nearby", 256, 310, "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent }",
         3, true},
        {"canvas-point-cloud-wide", 760, 700,
         "TrackCanvas { objectName: \"canvas\"; anchors.fill: parent; mode: \"pointCloud\" }", 16},
        {"spatial-panel-synthetic", 422, 350,
         "color: Style.panel\n"
         "SpatialPanel { objectName: \"panel\"; x: 16; y: 20; width: 390; mode: \"pointCloud\"; "
         "watermark: \"SYNTHETIC\" }",
         4},
        {"spatial-panel-empty", 422, 350,
         "color: Style.panel\n"
         "SpatialPanel { objectName: \"panel\"; x: 16; y: 20; width: 390; watermark: \"REPLAY\" }",
         0},
    };
}

// The ASSERT checks end the whole test and leave later pages unwritten, while the EXPECT checks
// record a failure and go on to the next page.
TEST(GalleryTest, RendersEveryComponentAndBothCanvasModes) {
    const QString dir = QStringLiteral(SKELDA_BINARY_DIR "/gallery");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& page : pages()) {
        SCOPED_TRACE(page.name);
        QuickHarness harness(page.body, page.width, page.height);
        if (page.tracks >= 0) {
            // Found by type at any depth, so a canvas nested in a SpatialPanel counts too. Its
            // tracks must be set before the grab to appear in the image.
            auto* canvas = harness.window().findChild<TrackCanvas*>();
            ASSERT_NE(canvas, nullptr);
            canvas->setTracks(page.crowded ? crowdedTracks(page.tracks) : galleryTracks(page.tracks));
        }
        const QImage image = harness.grab();
        ASSERT_FALSE(image.isNull());
        std::set<QRgb> colours;
        // Sampling every third pixel both ways cuts a 390 by 310 image from 120900 reads to 130 *
        // 104 = 13520.
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) {
                colours.insert(image.pixel(x, y));
            }
        }
        // An empty window yields a single colour, while antialiased text and edges add many
        // blended ones, so a low limit suffices and does not pin the look.
        EXPECT_GT(colours.size(), 8U) << "nothing rendered";
        // This still runs when the colour check has failed, so the page can be looked at.
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + page.name + QStringLiteral(".png")));
    }
}

} // namespace
} // namespace skelda
