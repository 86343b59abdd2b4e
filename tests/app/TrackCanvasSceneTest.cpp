/*
 * Checks the shapes and texts that trackCanvasScene works out from tracks, a mode, a size and an
 * optional watermark text, against geometry written out again in the tests; nothing is painted. A
 * scene is a flat list of variants in paint order, so many tests address primitives by index: the
 * static layers first, staticCount of them, then ticks and tracks, then plates with their texts,
 * and the frame last. Small helpers pull out primitives by type, colour or text where the index
 * does not matter. Adding or reordering a layer therefore shifts the counts and indices used
 * throughout, even where the picture looks the same.
 */
#include "app/canvas/TrackCanvasScene.h"

#include "QtPrinters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace skelda {
namespace {

// The drawing most tests use. Its sides differ, so swapping width and height shows up as a wrong
// position, and the shorter side, which sets the size of the range rings, is H.
constexpr double W = 390;
constexpr double H = 310;
// In points. The expected positions repeat the geometry in doubles but not always in the same
// order of operations, so they may differ in the last bits.
constexpr double tolerance = 1e-9;

// The position is in metres with y as height, which the plan view ignores. The default zero
// covariance yields the smallest ring, radius 9, so a plan view label that has not been moved sits
// 9 + 14 = 23 points below its core.
NLOSTrack track(std::string id, Vector3 position, Vector3 covariance = {}, double confidence = 0.5,
                NLOSTrackState state = NLOSTrackState::tracking) {
    NLOSTrack value;
    value.trackId = std::move(id);
    value.state = state;
    value.positionM = position;
    value.covarianceDiagonalM2 = covariance;
    value.confidence = confidence;
    return value;
}

// Keeps paint order, so the last circle found is also the last one painted. The result holds
// copies and stays usable after a temporary scene is gone.
template <class T> std::vector<T> all(const CanvasScene& scene) {
    std::vector<T> found;
    for (const auto& primitive : scene.primitives) {
        if (const auto* value = std::get_if<T>(&primitive)) {
            found.push_back(*value);
        }
    }
    return found;
}

std::vector<CanvasText> texts(const CanvasScene& scene) {
    return all<CanvasText>(scene);
}

// Returns a reference into the list it was given. Callers that pass a temporary list must copy the
// text or read a field within the same expression, as the tests below do. Throwing on a missing
// text makes the test fail there, with the prefix in the message.
const CanvasText& textStartingWith(const std::vector<CanvasText>& list, const QString& prefix) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.text.startsWith(prefix); });
    if (it == list.end()) {
        throw std::runtime_error("no text starting with " + prefix.toStdString());
    }
    return *it;
}

// Dots drawn at full track colour with the given diameter: the cores (8) or cloud centres (6).
std::vector<CanvasDot> dotsOf(const CanvasScene& scene, double diameter, const QColor& color) {
    std::vector<CanvasDot> found;
    for (const auto& dot : all<CanvasDot>(scene)) {
        // QColor equality includes alpha, so translucent dots of the same hue, such as the halo at
        // 0.12, are not taken for cores.
        if (dot.diameter == diameter && dot.color == color) {
            found.push_back(dot);
        }
    }
    return found;
}

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// The wire names are matched exactly. Wrong case, an underscore, a leading space and empty text
// each give nullopt instead of falling back to some mode.
TEST(TrackCanvasModeTest, RawValuesRoundTripAndOtherTextHasNoMode) {
    EXPECT_EQ(wireValue(TrackCanvasMode::targets), "targets");
    EXPECT_EQ(wireValue(TrackCanvasMode::pointCloud), "pointCloud");
    EXPECT_THAT(allTrackCanvasModes,
                ::testing::ElementsAre(TrackCanvasMode::targets, TrackCanvasMode::pointCloud));
    for (auto mode : allTrackCanvasModes) {
        EXPECT_EQ(trackCanvasModeFromWire(wireValue(mode)), mode);
    }
    for (const char* other : {"", "Targets", "pointcloud", "point_cloud", " targets"}) {
        EXPECT_EQ(trackCanvasModeFromWire(other), std::nullopt) << other;
    }
}

// An empty track list is enough here, since these layers depend on the size alone. The checks use
// fixed indices 0, 1 and 2 from the front and the last index for the frame, which must be painted
// over everything else.
TEST(TrackCanvasSceneTest, CommonLayersComeFirstInBothModes) {
    for (auto mode : allTrackCanvasModes) {
        const auto scene = trackCanvasScene({}, mode, QSizeF(W, H));
        ASSERT_GE(scene.primitives.size(), 3U);
        EXPECT_EQ(std::get<CanvasFill>(scene.primitives[0]),
                  (CanvasFill{QRectF(0, 0, W, H), TrackCanvasColors::ground()}));

        const auto& grid = std::get<CanvasLines>(scene.primitives[1]);
        // x = 0, 24, …, 384 (17 lines) and y = 0, 24, …, 288 (13 lines).
        ASSERT_EQ(grid.lines.size(), 17U + 13U);
        // Vertical lines come first, then horizontal ones. 390 / 24 = 16.25 gives indices 0 to 16
        // for x, so index 17 is the first horizontal line, and 310 / 24 = 12.9 makes y = 288 the
        // last.
        EXPECT_EQ(grid.lines.front(), QLineF(0, 0, 0, H));
        EXPECT_EQ(grid.lines[16], QLineF(384, 0, 384, H));
        EXPECT_EQ(grid.lines[17], QLineF(0, 0, W, 0));
        EXPECT_EQ(grid.lines.back(), QLineF(0, 288, W, 288));
        EXPECT_DOUBLE_EQ(grid.stroke.width, 0.5);
        // QColor stores its channels as 16-bit integers, so an alpha does not read back exactly.
        // That is why alphas are compared to within 1e-3 and not with the tolerance for positions.
        EXPECT_NEAR(grid.stroke.color.alphaF(), 0.065, 1e-3);

        const auto& cross = std::get<CanvasLines>(scene.primitives[2]);
        EXPECT_THAT(cross.lines,
                    ::testing::ElementsAre(QLineF(W / 2, 0, W / 2, H), QLineF(0, H / 2, W, H / 2)));
        EXPECT_NEAR(cross.stroke.color.alphaF(), 0.34, 1e-3);

        // The frame is inset by half its line width, 0.5, so its radius must shrink by the same
        // amount, 16 - 0.5 = 15.5, for its corners to stay concentric with the clip.
        EXPECT_DOUBLE_EQ(scene.clipRadius, 16);
        // The frame's 1-point line lies wholly inside the clipped drawing.
        const auto& frame = std::get<CanvasRoundedFrame>(scene.primitives.back());
        EXPECT_EQ(frame.rect, QRectF(0.5, 0.5, W - 1, H - 1));
        EXPECT_DOUBLE_EQ(frame.radius, 15.5);
        EXPECT_DOUBLE_EQ(frame.stroke.width, 1);
        EXPECT_NEAR(frame.stroke.color.alphaF(), 0.24, 1e-3);
    }
}

// The far edge is included when it falls on a step. At 48 points the lines are 0, 24 and 48, three
// per axis and six in all; at 47 they are 0 and 24, so four in all.
TEST(TrackCanvasSceneTest, GridReachesTheEdgeOnlyOnAMultipleOf24) {
    EXPECT_EQ(
        std::get<CanvasLines>(trackCanvasScene({}, TrackCanvasMode::targets, QSizeF(48, 48)).primitives[1])
            .lines.size(),
        6U);
    EXPECT_EQ(
        std::get<CanvasLines>(trackCanvasScene({}, TrackCanvasMode::targets, QSizeF(47, 47)).primitives[1])
            .lines.size(),
        4U);
}

// The primitives the metre ticks take in the plan view: from the static layers to the first
// track's ring (or the frame), the tick marks and a plate and a text per distance written.
std::size_t tickPrimitives(const CanvasScene& scene) {
    // Starting at staticCount skips the four range rings, which are circles too and would
    // otherwise end the scan at once. It works for the plan view, where a track begins with its
    // dashed circle.
    std::size_t at = scene.staticCount;
    while (at < scene.primitives.size() && !std::holds_alternative<CanvasCircle>(scene.primitives[at]) &&
           !std::holds_alternative<CanvasRoundedFrame>(scene.primitives[at])) {
        ++at;
    }
    return at - scene.staticCount;
}

// With no tracks the extent falls back to its minimum of 5 m, so the ticks are still written at 2
// m and 4 m on two half axes. That gives one primitive for the marks and 2 × 4 for plates and
// texts, and with 11 static layers and the frame 21 in all.
TEST(TrackCanvasSceneTest, EmptyTargetsDrawOnlyTheRelayOriginAndTheScale) {
    const auto scene = trackCanvasScene({}, TrackCanvasMode::targets, QSizeF(W, H));
    // ground, grid, cross-hair, four rings, bearing, origin dot, caption plate, caption; the
    // metre ticks with four distances on their plates; the frame
    EXPECT_EQ(scene.staticCount, 11U);
    EXPECT_EQ(tickPrimitives(scene), 1U + 2 * 4);
    ASSERT_EQ(scene.primitives.size(), 12U + 1 + 2 * 4);
    // The rings follow the shorter side: 310 × 0.86 = 266.6 points across for the outermost, and a
    // quarter, half and three quarters of that for the others. They stay circles even though the
    // two axes have different scales.
    const double span = std::min(W, H) * 0.86;
    const auto rings = all<CanvasCircle>(scene);
    ASSERT_EQ(rings.size(), 4U);
    const double fractions[] = {0.25, 0.5, 0.75, 1.0};
    for (std::size_t i = 0; i < 4; ++i) {
        expectNear(rings[i].centre, QPointF(W / 2, H / 2));
        EXPECT_NEAR(rings[i].diameter, span * fractions[i], tolerance);
        // The outermost ring is the more visible one, at 0.2 against 0.12 for the three inside it.
        EXPECT_NEAR(rings[i].stroke.color.alphaF(), i == 3 ? 0.2 : 0.12, 1e-3);
        EXPECT_DOUBLE_EQ(rings[i].stroke.width, 0.8);
    }
    const auto& bearing = std::get<CanvasLines>(scene.primitives[7]);
    ASSERT_EQ(bearing.lines.size(), 1U);
    // Scene y grows downwards, so the bearing to the upper right subtracts in y. With span 266.6
    // the line ends 82.646 points right of and above the centre.
    expectNear(bearing.lines[0].p2(), QPointF(W / 2 + 0.31 * span, H / 2 - 0.31 * span));
    EXPECT_EQ(std::get<CanvasDot>(scene.primitives[8]).diameter, 6);
    const auto caption = std::get<CanvasText>(scene.primitives[10]);
    EXPECT_EQ(caption.text, "RELAY ORIGIN");
    expectNear(caption.centre, QPointF(W / 2, H / 2 + 17));
    EXPECT_NEAR(caption.color.alphaF(), 0.5, 1e-3);
    // On an opaque plate of the ground: the cross-hair never crosses it.
    const auto plate = std::get<CanvasPlate>(scene.primitives[9]);
    EXPECT_EQ(plate.color, TrackCanvasColors::ground());
    EXPECT_TRUE(plate.rect.contains(TrackCanvasGeometry::textBox(caption)));
}

// Each axis maps the extent to 43% of its own side, with z pointing up. For {3, 0, 4} the extent
// is 5 m, so the core lies 3 / 5 × 0.43 = 0.258 of W to the right and 4 / 5 × 0.43 = 0.344 of H
// up.
TEST(TrackCanvasSceneTest, TargetsPlaceTheCoreByExtent) {
    struct Case {
        const char* name;
        Vector3 position;
        double extent;
        QPointF core;
        QPointF label; // with zero covariance, r = 9
    };
    const Case cases[] = {
        {"inside the minimum extent",
         {3, 0, 4},
         5,
         {W / 2 + 0.258 * W, H / 2 - 0.344 * H},
         {W / 2 + 0.258 * W, H / 2 - 0.344 * H + 9 + 14}},
        {"extent capped at 100 m", {250, 0, 0}, 100, {W / 2 + 1.075 * W, H / 2}, {W - 42, H / 2 + 23}},
        {"far left label pulled in", {-5, 0, 0}, 5, {W / 2 - 0.43 * W, H / 2}, {42, H / 2 + 23}},
        {"near bottom label pulled in", {0, 0, -5}, 5, {W / 2, H / 2 + 0.43 * H}, {W / 2, H - 12}},
        {"height is not used", {0, 80, 20}, 20, {W / 2, H / 2 - 0.43 * H}, {W / 2, H / 2 - 0.43 * H + 23}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector tracks{track("t-1", c.position)};
        // The extent is held between 5 and 100 m. A height of 80 m does not widen it: {0, 80, 20}
        // still gives 20.
        EXPECT_DOUBLE_EQ(TrackCanvasGeometry::targetsExtent(tracks), c.extent);
        const auto scene = trackCanvasScene(tracks, TrackCanvasMode::targets, QSizeF(W, H));
        const auto cores = dotsOf(scene, 8, TrackCanvasColors::targetCyan());
        ASSERT_EQ(cores.size(), 1U);
        // The core is not pulled into the drawing. At 250 m with the extent capped at 100 m it
        // lies at 195 + 419.25 = 614.25, well past the right edge.
        expectNear(cores[0].centre, c.core);
        // The label, unlike the core, is kept inside: its centre stays at least 42 points from the
        // sides and 12 from the bottom. For {0, 0, -5} the wanted y is 155 + 133.3 + 23 = 311.3,
        // so it ends up at 298.
        expectNear(textStartingWith(texts(scene), "T-1").centre, c.label);
    }
}

// Labels are painted after the shapes of all tracks, so a later track's halo cannot cover an
// earlier track's name.
TEST(TrackCanvasSceneTest, TargetsDrawRingHaloCorePerTrackInListOrderThenTheLabels) {
    const std::vector tracks{track("a", {1, 0, 1}), track("b", {-1, 0, 4}, {}, 0.5, NLOSTrackState::degraded),
                             track("c", {3, 0, -2}, {}, 0.5, NLOSTrackState::unknown)};
    const auto scene = trackCanvasScene(tracks, TrackCanvasMode::targets, QSizeF(W, H));
    // Apart, no label moves: after the static layers and the ticks, ring, halo and core per track,
    // a plate and a text per track after the shapes, then the frame.
    const std::size_t first = 11 + tickPrimitives(scene);
    ASSERT_EQ(scene.primitives.size(), first + 1 + 3 * tracks.size() + 2 * tracks.size());
    // A track of unknown state is drawn in the same cyan as a tracking one; degraded is the state
    // that turns orange.
    const QColor colours[] = {TrackCanvasColors::targetCyan(), TrackCanvasColors::targetOrange(),
                              TrackCanvasColors::targetCyan()};
    for (std::size_t n = 0; n < tracks.size(); ++n) {
        const std::size_t at = first + 3 * n;
        const auto& ring = std::get<CanvasCircle>(scene.primitives[at]);
        const auto& halo = std::get<CanvasDot>(scene.primitives[at + 1]);
        const auto& core = std::get<CanvasDot>(scene.primitives[at + 2]);
        const std::size_t labelAt = first + 3 * tracks.size() + 2 * n;
        const auto& plate = std::get<CanvasPlate>(scene.primitives[labelAt]);
        const auto& label = std::get<CanvasText>(scene.primitives[labelAt + 1]);
        EXPECT_THAT(ring.stroke.dashes, ::testing::ElementsAre(4, 3));
        EXPECT_DOUBLE_EQ(ring.stroke.width, 1);
        // Compared through rgb(), which leaves alpha out, because the ring has the track's hue at
        // half opacity. The core below is opaque and can be compared as a whole colour.
        EXPECT_EQ(ring.stroke.color.rgb(), colours[n].rgb());
        EXPECT_NEAR(ring.stroke.color.alphaF(), 0.5, 1e-3);
        EXPECT_DOUBLE_EQ(halo.diameter, 22);
        EXPECT_NEAR(halo.color.alphaF(), 0.12, 1e-3);
        EXPECT_EQ(core.color, colours[n]);
        EXPECT_EQ(label.text, QString::fromStdString(tracks[n].trackId).toUpper());
        EXPECT_EQ(label.color, TrackCanvasColors::white());
        EXPECT_EQ(label.size, 9);
        expectNear(label.centre,
                   QPointF(core.centre.x() < 42 ? 42 : core.centre.x(), core.centre.y() + 9 + 14));
        EXPECT_TRUE(plate.rect.contains(TrackCanvasGeometry::textBox(label)));
    }
}

// A scale a field user can read: ticks at 1, 2 or 5 times a power of ten metres, at least 36
// points (times the text scale) apart, on both sides of the origin on both axes, each axis at the
// plan view's own scale, so a track's core lies on the tick of its distance; the distances are
// written on the right half of the x axis and the upper half of the z axis. None where no tick fits.
TEST(TrackCanvasSceneTest, PlanViewAxesCarryMetreTicksATrackLiesOn) {
    struct Case {
        const char* name;
        QSizeF size;
        Vector3 position; // a track on a tick of both axes
        double step;
        QStringList written;
    };
    // The 5 m phone case: the z axis has 0.43 × 310 / 5 = 26.66 points per metre, so 1 m is too
    // tight for 36 points and 2 m, at 53.3, fits. In the wide case 1 m is 46.4 points, but the
    // grown texts need 36 × 540 / 310 = 62.7, so the step is again 2 m. In the thumbnail 5 m is
    // just 34.4 points, and 10 m would lie beyond the extent.
    const Case cases[] = {
        {"phone, 5 m extent", {W, H}, {4, 0, -2}, 2, {"2 m", "4 m", "2 m", "4 m"}},
        {"phone, 20 m extent", {W, H}, {-10, 0, 20}, 10, {"10 m", "20 m", "10 m", "20 m"}},
        {"phone, 100 m extent", {W, H}, {100, 0, 50}, 50, {"50 m", "100 m", "50 m", "100 m"}},
        {"wide, texts grown", {900, 540}, {2, 0, 4}, 2, {"2 m", "4 m", "2 m", "4 m"}},
        {"thumbnail: no tick fits", {140, 80}, {0, 0, 0}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector tracks{track("t", c.position)};
        const double extent = TrackCanvasGeometry::targetsExtent(tracks);
        EXPECT_DOUBLE_EQ(TrackCanvasGeometry::tickStep(extent, c.size), c.step);
        const auto scene = trackCanvasScene(tracks, TrackCanvasMode::targets, c.size);
        // Collected in paint order, which is also checked: one half axis after the other, each
        // from the origin outwards.
        QStringList written;
        for (const auto& text : texts(scene)) {
            if (text.text.endsWith(QStringLiteral(" m"))) {
                written << text.text;
                EXPECT_DOUBLE_EQ(text.size, 9 * TrackCanvasGeometry::textScale(c.size));
            }
        }
        EXPECT_EQ(written, c.written);
        // Without ticks the primitive at staticCount is the track's ring, so reading it as
        // CanvasLines below would throw.
        if (c.step == 0) {
            EXPECT_EQ(tickPrimitives(scene), 0U);
            continue;
        }
        // The marks of both axes share one CanvasLines, the first primitive after the static
        // layers.
        const auto& ticks = std::get<CanvasLines>(scene.primitives[scene.staticCount]);
        const QPointF origin(c.size.width() / 2, c.size.height() / 2);
        const QPointF core = dotsOf(scene, 8, TrackCanvasColors::targetCyan()).at(0).centre;
        // A tick is a short line across its axis, so its midpoint is the point on the axis that
        // stands for the distance. The length of the mark does not matter to this check.
        const auto onTick = [&](double x, double y) {
            return std::any_of(ticks.lines.begin(), ticks.lines.end(), [&](const QLineF& line) {
                return std::abs(line.center().x() - x) < 1e-9 && std::abs(line.center().y() - y) < 1e-9;
            });
        };
        EXPECT_TRUE(onTick(core.x(), origin.y())) << "x of the core on a tick of the x axis";
        EXPECT_TRUE(onTick(origin.x(), core.y())) << "z of the core on a tick of the z axis";
        // The written distances lie on plates the track labels keep off, inside the drawing.
        for (const auto& text : texts(scene)) {
            if (text.text.endsWith(QStringLiteral(" m"))) {
                EXPECT_TRUE(QRectF(QPointF(0, 0), c.size)
                                .adjusted(4, 4, -4, -4)
                                .contains(TrackCanvasGeometry::plateBox(text)))
                    << text.text.toStdString();
            }
        }
    }
}

// Texts and the watermark grow with the drawing: 1 at the phone's height, up to twice as large.
TEST(TrackCanvasSceneTest, TextsAndTheWatermarkGrowWithTheDrawing) {
    struct Case {
        QSizeF size;
        double scale;
    };
    // The cases fit height / 310 held between 1 and 2: 465 / 310 = 1.5, 900 / 310 = 2.9 is cut to
    // 2, and a height of 80 stays at 1 instead of shrinking the texts. The narrower 256-point
    // drawing leaves the scale at 1.
    for (const Case c : {Case{{W, H}, 1}, Case{{256, 310}, 1}, Case{{140, 80}, 1}, Case{{900, 465}, 1.5},
                         Case{{1400, 900}, 2}}) {
        SCOPED_TRACE(c.size.width());
        EXPECT_DOUBLE_EQ(TrackCanvasGeometry::textScale(c.size), c.scale);
        for (auto mode : allTrackCanvasModes) {
            // The watermark text is passed in so that its size and letter spacing can be checked
            // against the same scale as the labels and captions.
            const auto scene = trackCanvasScene(std::vector{track("t-1", {1, 1, 2})}, mode, c.size,
                                                QStringLiteral("SYNTHETIC"));
            for (const auto& text : texts(scene)) {
                EXPECT_DOUBLE_EQ(text.size, 9 * c.scale) << text.text.toStdString();
            }
            const auto watermarks = all<CanvasWatermark>(scene);
            ASSERT_EQ(watermarks.size(), 1U);
            EXPECT_DOUBLE_EQ(watermarks[0].size, 35 * c.scale);
            EXPECT_DOUBLE_EQ(watermarks[0].tracking, 2 * c.scale);
        }
    }
}

// The watermark is the frame's, drawn in a colour no track or cloud has (the degraded orange
// least of all), over the static layers and under every text and plate, and it is kept with
// them: a new frame of the same source paints it from the kept layers.
TEST(TrackCanvasSceneTest, TheWatermarkLiesUnderEveryTextInItsOwnColour) {
    // Straight-line distance in RGB with channels from 0 to 1, so black to white is about 1.73.
    // Alpha plays no part.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::hypot(a.redF() - b.redF(), a.greenF() - b.greenF(), a.blueF() - b.blueF());
    };
    const QColor mark = TrackCanvasColors::watermark();
    for (const QColor& state : {TrackCanvasColors::targetOrange(), TrackCanvasColors::targetCyan(),
                                TrackCanvasColors::cloudAmber(), TrackCanvasColors::cloudGreen()}) {
        EXPECT_GT(distance(QColor(mark.rgb()), state), 0.45) << state.name().toStdString();
        EXPECT_GT(state.hslSaturationF(), 0.6F);
    }
    // The watermark is nearly grey while the four state colours are strongly saturated, so they
    // differ in hue and not merely in brightness.
    EXPECT_LT(mark.hslSaturationF(), 0.05F);

    const std::vector tracks{track("a", {0, 0, 1}), track("b", {1, 0, 2}, {}, 0.5, NLOSTrackState::degraded)};
    for (auto mode : allTrackCanvasModes) {
        SCOPED_TRACE(std::string(wireValue(mode)));
        const auto plain = trackCanvasScene(tracks, mode, QSizeF(W, H));
        EXPECT_TRUE(all<CanvasWatermark>(plain).empty());
        const auto scene = trackCanvasScene(tracks, mode, QSizeF(W, H), QStringLiteral("REPLAY"));
        std::size_t at = 0;
        while (!std::holds_alternative<CanvasWatermark>(scene.primitives[at])) {
            ++at;
        }
        const auto& watermark = std::get<CanvasWatermark>(scene.primitives[at]);
        EXPECT_EQ(watermark.text, "REPLAY");
        EXPECT_EQ(watermark.color, mark);
        EXPECT_DOUBLE_EQ(watermark.rotation, -18);
        EXPECT_EQ(watermark.centre, QPointF(W / 2, H / 2 - 31.5));
        EXPECT_LT(at, scene.staticCount);
        for (std::size_t i = 0; i < at; ++i) {
            EXPECT_FALSE(std::holds_alternative<CanvasText>(scene.primitives[i]) ||
                         std::holds_alternative<CanvasPlate>(scene.primitives[i]))
                << i;
        }
        // Everything else as without it.
        auto without = scene;
        // Removing the watermark must give back the plain scene exactly, with staticCount one
        // lower because the watermark was among the static layers. This also shows that label
        // placement does not react to it: a label moved out of its way would break the equality.
        without.primitives.erase(without.primitives.begin() + static_cast<std::ptrdiff_t>(at));
        without.staticCount -= 1;
        EXPECT_EQ(without, plain);
    }
}

TEST(TrackCanvasSceneTest, UncertaintyRingAndCloudHalfExtentsAreBounded) {
    struct Case {
        Vector3 covariance;
        double ring;
        double rx;
        double ry;
    };
    // The ring radius is 14 × √max(cov.x, cov.z), held between 9 and 36. The cloud's half extents
    // are 28 × √cov.x, held between 8 and 34, and 30 × √cov.y, held between 8 and 38. For {0.16,
    // 0.64, 0} that gives 5.6 raised to 9, then 11.2, then 24.
    const Case cases[] = {
        {{0, 0, 0}, 9, 8, 8},
        {{25, 25, 25}, 36, 34, 38},
        {{0.25, 0.01, 1}, 14, 14, 8},   // ring from max(cov.x, cov.z); t = 28 × 0.5
        {{0.16, 0.64, 0}, 9, 11.2, 24}, // t = 5.6 < 9 → 9
    };
    for (const auto& c : cases) {
        const auto t = track("x", {0, 0, 0}, c.covariance);
        EXPECT_NEAR(TrackCanvasGeometry::ringRadius(t), c.ring, 1e-9);
        const auto targets = trackCanvasScene(std::vector{t}, TrackCanvasMode::targets, QSizeF(W, H));
        // The four range rings are circles as well and are painted earlier, so the track's own
        // ring is the last one.
        EXPECT_NEAR(all<CanvasCircle>(targets).back().diameter, 2 * c.ring, 1e-9);

        const auto cloud = trackCanvasScene(std::vector{t}, TrackCanvasMode::pointCloud, QSizeF(W, H));
        const auto gates = all<CanvasEllipse>(cloud);
        ASSERT_EQ(gates.size(), 1U);
        // The gate clears the cloud by 5 points on each side. The smallest cloud, with half
        // extents of 8, therefore gets a gate 26 points wide.
        EXPECT_NEAR(gates[0].box.width(), 2 * (c.rx + 5), 1e-9);
        EXPECT_NEAR(gates[0].box.height(), 2 * (c.ry + 5), 1e-9);
    }
}

// The field has 10 rows of 16 columns with two dots per cell, the lower band's first and the upper
// band's second. Cell (k, j) starts at index 2 × (16k + j), so row 9, column 15 is 2 × 159 = 318,
// followed by 319.
TEST(TrackCanvasSceneTest, RelayFieldIs320DotsInTwoBands) {
    const auto scene = trackCanvasScene({}, TrackCanvasMode::pointCloud, QSizeF(W, H));
    // ground, grid, cross-hair, 320 relay dots, 3 captions on their plates, frame
    ASSERT_EQ(scene.primitives.size(), 3U + 320 + 6 + 1);
    const auto dots = all<CanvasDot>(scene);
    ASSERT_EQ(dots.size(), 320U);
    // Row k = 9, column j = 15: the last pair.
    const double xj = (15 / 17.0 + 0.08) * W;
    expectNear(dots[318].centre, QPointF(xj, (0.58 + 0.032 * 9) * H));
    EXPECT_DOUBLE_EQ(dots[318].diameter, 2.2);
    EXPECT_NEAR(dots[318].color.alphaF(), 0.28 + 0.025 * 9, 1e-3);
    // The upper band leans: each row moves 1.8 points further right, from -9 at row 0 to 1.8 × 4 =
    // 7.2 at row 9. The lower band has no such shift.
    expectNear(dots[319].centre, QPointF(xj + 1.8 * 4, (0.12 + 0.039 * 9) * H));
    EXPECT_DOUBLE_EQ(dots[319].diameter, 2.3);
    EXPECT_EQ(dots[319].color.rgb(), TrackCanvasColors::cloudAmber().rgb());
    // Row 7 of the upper band is still cyan, row 0 starts at x0 − 9.
    EXPECT_EQ(dots[2 * (7 * 16) + 1].color.rgb(), TrackCanvasColors::targetCyan().rgb());
    expectNear(dots[1].centre, QPointF(0.08 * W - 9, 0.12 * H));
    EXPECT_NEAR(dots[1].color.alphaF(), 0.52, 1e-3);

    const auto captions = texts(scene);
    ASSERT_EQ(captions.size(), 3U);
    EXPECT_EQ(captions[0].text, "LIDAR POINT CLOUD / RECONSTRUCTION");
    expectNear(captions[0].centre, QPointF(W / 2, 18));
    EXPECT_EQ(captions[1].text, "NOT RAW DEPTH CAMERA DATA");
    expectNear(captions[1].centre, QPointF(W / 2, 34));
    // The caption is written even with no tracks, as a count of zero. Each track adds 72 returns.
    EXPECT_EQ(captions[2].text, "0 GATED TARGET RETURNS");
    expectNear(captions[2].centre, QPointF(W / 2, H - 16));
}

TEST(TrackCanvasSceneTest, CloudFollowsTheClampedPositionAndTheFibonacciPattern) {
    // x, y, z clamp to 6, 0 and 8.
    const auto t = track("cloud", {9, -2, 12}, {1, 1, 0}, 0.83);
    // With the clamped values cx = 195 + 128.7 - 37.44 = 286.26. Greater z moves the cloud left
    // and, in cy, down; greater y lifts it. Here y is clamped to 0 and lifts nothing, so cy =
    // 195.3 + 44.64 = 239.94.
    const double cx = 0.5 * W + 0.055 * W * 6 - 0.012 * W * 8;
    const double cy = 0.63 * H - 0.1 * H * 0 + 0.018 * H * 8;
    const double rx = 28;
    const double ry = 30;
    const auto scene = trackCanvasScene(std::vector{t}, TrackCanvasMode::pointCloud, QSizeF(W, H));
    // The cloud follows the 320 relay dots: 72 points, stem, gate, centre dot, label.
    const std::size_t first = 3 + 320;
    // Covers the first and last point and both dot sizes: 0 and 5 are multiples of five and
    // larger, 1 and 71 are not.
    for (int i : {0, 1, 5, 71}) {
        // The step is the golden angle in radians, which spreads successive points around the axis
        // without lining them up.
        const double theta = 0.73 * 0 + 2.399963229728653 * i;
        // Heights run evenly from 0.986 at i = 0 to -0.986 at i = 71, never quite reaching the
        // poles.
        const double g = 1 - 2 * (i + 0.5) / 72;
        const double s = std::sqrt(std::max(0.0, 1 - g * g));
        // A fixed scramble of the index stands in for randomness, so the cloud is the same in
        // every run. It lies between 0.5 and 0.5 + 46 / 94 = 0.989, which keeps the points inside
        // the ellipse; for i = 5, 185 % 47 = 44 gives 0.968.
        const double q = ((37 * i) % 47) / 94.0 + 0.5;
        const auto& point = std::get<CanvasDot>(scene.primitives[first + static_cast<std::size_t>(i)]);
        expectNear(point.centre, QPointF(cx + rx * q * s * std::cos(theta), cy + ry * q * g));
        EXPECT_DOUBLE_EQ(point.diameter, i % 5 == 0 ? 3.2 : 2.1);
        EXPECT_NEAR(point.color.alphaF(), 0.82, 1e-3);
        EXPECT_EQ(point.color.rgb(), TrackCanvasColors::cloudGreen().rgb());
    }
    const auto& stem = std::get<CanvasLines>(scene.primitives[first + 72]);
    EXPECT_EQ(stem.lines.at(0), QLineF(cx, cy - ry - 10, cx, cy + ry + 10));
    EXPECT_NEAR(stem.stroke.color.alphaF(), 0.55, 1e-3);
    const auto& gate = std::get<CanvasEllipse>(scene.primitives[first + 73]);
    EXPECT_EQ(gate.box, QRectF(cx - rx - 5, cy - ry - 5, 2 * (rx + 5), 2 * (ry + 5)));
    EXPECT_THAT(gate.stroke.dashes, ::testing::ElementsAre(4, 3));
    EXPECT_DOUBLE_EQ(gate.stroke.width, 1.2);
    EXPECT_NEAR(gate.stroke.color.alphaF(), 0.86, 1e-3);
    const auto& centre = std::get<CanvasDot>(scene.primitives[first + 74]);
    expectNear(centre.centre, QPointF(cx, cy));
    EXPECT_DOUBLE_EQ(centre.diameter, 6);
    const auto label = textStartingWith(texts(scene), "CLOUD");
    EXPECT_EQ(label.text, "CLOUD  83%");
    // The wanted x is 286.26 + 28 + 34 = 348.26, beyond the limit of 390 - 62 = 328, so the label
    // is pulled in to 328. Its y, 239.94 - 30 - 8 = 201.94, is well below the upper limit of 44
    // and stays.
    expectNear(label.centre, QPointF(std::min(cx + rx + 34, W - 62), std::max(cy - ry - 8, 44.0)));
}

// States alternate, so the first 16 tracks hold 8 of each colour. The caption counts 20 × 72 =
// 1440 returns from the whole list, not the 16 × 72 = 1152 points painted.
TEST(TrackCanvasSceneTest, AtMostSixteenCloudsButReturnsCountEveryTrack) {
    std::vector<NLOSTrack> tracks;
    for (int n = 0; n < 20; ++n) {
        tracks.push_back(track("t-" + std::to_string(n), {n * 0.1, 1, 2}, {}, 0.5,
                               n % 2 == 0 ? NLOSTrackState::tracking : NLOSTrackState::degraded));
    }
    const auto scene = trackCanvasScene(tracks, TrackCanvasMode::pointCloud, QSizeF(W, H));
    EXPECT_EQ(all<CanvasEllipse>(scene).size(), 16U);
    EXPECT_EQ(dotsOf(scene, 6, TrackCanvasColors::cloudGreen()).size(), 8U);
    EXPECT_EQ(dotsOf(scene, 6, TrackCanvasColors::cloudAmber()).size(), 8U);
    EXPECT_EQ(textStartingWith(texts(scene), "1440").text, "1440 GATED TARGET RETURNS");
    // Each cloud has 73 dots, its 72 points and the centre.
    EXPECT_EQ(all<CanvasDot>(scene).size(), 320U + 16 * 73);
    // Targets mode has no cap.
    const auto targets = trackCanvasScene(tracks, TrackCanvasMode::targets, QSizeF(W, H));
    EXPECT_EQ(all<CanvasEllipse>(targets).size(), 0U);
    EXPECT_EQ(all<CanvasCircle>(targets).size(), 4U + 20);
}

// Every text of the drawing (labels, captions, the dropped count) by the plate it sits on.
std::vector<QRectF> textPlates(const CanvasScene& scene) {
    std::vector<QRectF> plates;
    for (const auto& text : texts(scene)) {
        // Worked out from the text itself and not read from the CanvasPlate primitives, so a text
        // painted without a plate would still count as taking up room.
        plates.push_back(TrackCanvasGeometry::plateBox(text));
    }
    return plates;
}

std::size_t labelCount(const CanvasScene& scene) {
    const auto list = texts(scene);
    // Relies on the ids of tracksAt, which start with "t-" and are upper-cased in the label. None
    // of the captions starts that way.
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& t) { return t.text.startsWith("T-"); }));
}

// The "+N" of dropped labels, 0 when every label is shown.
std::size_t droppedCount(const CanvasScene& scene) {
    for (const auto& text : texts(scene)) {
        if (text.text.startsWith('+')) {
            return text.text.mid(1).toULongLong();
        }
    }
    return 0;
}

std::vector<NLOSTrack> tracksAt(int count, const std::function<Vector3(int)>& position) {
    std::vector<NLOSTrack> list;
    for (int n = 0; n < count; ++n) {
        // Ids start at 100 so that the number has three digits and can be read back from a label.
        // Confidence rises with the index, which settles which labels should win. A covariance of
        // 0.04 is small enough to give the minimum ring and cloud sizes.
        list.push_back(track("t-" + std::to_string(100 + n), position(n), {0.04, 0.04, 0.04}, 0.2 + 0.045 * n,
                             n % 3 == 1 ? NLOSTrackState::degraded : NLOSTrackState::tracking));
    }
    return list;
}

TEST(TrackCanvasLabelsTest, NoTwoTextsOverlapAndEveryLabelIsShownOrCounted) {
    struct Case {
        const char* name;
        std::vector<NLOSTrack> tracks;
        QSizeF size;
    };
    const Case cases[] = {
        {"16 tracks at one point",
         tracksAt(16,
                  [](int) {
                      return Vector3{1, 1, 2};
                  }),
         {W, H}},
        {"3 tracks close together",
         tracksAt(3,
                  [](int n) {
                      return Vector3{0.2 * n, 1, 2 + 0.1 * n};
                  }),
         {W, H}},
        {"16 tracks at one point, narrow",
         tracksAt(16,
                  [](int) {
                      return Vector3{0, 2, 1};
                  }),
         {256, 310}},
        {"40 tracks spread, wide",
         tracksAt(40,
                  [](int n) {
                      return Vector3{-6 + 0.3 * n, double(n % 4), 0.2 * n};
                  }),
         {800, 760}},
        {"a track far off the drawing",
         tracksAt(2,
                  [](int n) {
                      return Vector3{250.0 * n, 0, 0};
                  }),
         {W, H}},
    };
    for (const auto& c : cases) {
        for (auto mode : allTrackCanvasModes) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::string(wireValue(mode)));
            const auto scene = trackCanvasScene(c.tracks, mode, c.size);
            const auto plates = textPlates(scene);
            // Texts must keep a margin of 4 points to the edges, also for the track at 250 m,
            // whose plan view core lies outside the drawing.
            const QRectF inside = QRectF(QPointF(0, 0), c.size).adjusted(4, 4, -4, -4);
            for (std::size_t i = 0; i < plates.size(); ++i) {
                EXPECT_TRUE(inside.contains(plates[i])) << i;
                for (std::size_t j = i + 1; j < plates.size(); ++j) {
                    // QRectF does not count rectangles that merely share an edge as intersecting,
                    // so plates may touch.
                    EXPECT_FALSE(plates[i].intersects(plates[j])) << i << " overlaps " << j;
                }
            }
            // Tracks beyond the sixteenth get no cloud and so no label, and they are not part of
            // the "+N" either. The 40-track case must add up to 16 in the cloud and to 40 in the
            // plan view.
            const std::size_t labelled = mode == TrackCanvasMode::pointCloud
                                             ? std::min<std::size_t>(c.tracks.size(), 16)
                                             : c.tracks.size();
            EXPECT_EQ(labelCount(scene) + droppedCount(scene), labelled);
            // Without this a placement that dropped every label would pass, since dropping them
            // all avoids every overlap and still adds up.
            EXPECT_GT(labelCount(scene), 0U);
        }
    }
}

TEST(TrackCanvasLabelsTest, CrowdedLabelsKeepTheMostConfidentAndCountTheRest) {
    // Sixteen tracks at one point in a thumbnail-sized drawing: not every label fits.
    const auto tracks = tracksAt(16, [](int) { return Vector3{0, 1, 1}; });
    for (auto mode : allTrackCanvasModes) {
        SCOPED_TRACE(std::string(wireValue(mode)));
        const auto scene = trackCanvasScene(tracks, mode, QSizeF(140, 80));
        const std::size_t shown = labelCount(scene);
        // Makes sure the drawing really is too small. If all the labels fitted, the checks on
        // which ones survive would say nothing.
        ASSERT_GT(droppedCount(scene), 0U);
        ASSERT_EQ(shown + droppedCount(scene), 16U);
        // Confidence rises with the index: the shown labels are the last ones.
        for (const auto& text : texts(scene)) {
            if (text.text.startsWith("T-")) {
                // Reads the number after "T-". With 3 labels shown the lowest allowed is 100 + 16
                // - 3 = 113, so exactly 113, 114 and 115 can appear.
                EXPECT_GE(text.text.mid(2, 3).toInt(), 100 + 16 - static_cast<int>(shown))
                    << text.text.toStdString();
            }
        }
        const auto count = textStartingWith(texts(scene), "+");
        EXPECT_EQ(count.text, QStringLiteral("+%1").arg(droppedCount(scene)));
        // Bottom right, clear of the centred captions.
        EXPECT_GT(count.centre.x(), 140 * 0.75);
    }
}

TEST(TrackCanvasLabelsTest, AMovedLabelHangsOnALeaderFromItsTrack) {
    // T-101 has confidence 0.245 against 0.2 for T-100 and is degraded, so it is orange. The cyan
    // core found below is T-100's, but both tracks share the point, so it serves as the anchor for
    // either.
    const auto tracks = tracksAt(2, [](int) { return Vector3{1, 1, 2}; });
    const auto scene = trackCanvasScene(tracks, TrackCanvasMode::targets, QSizeF(W, H));
    const auto cores = dotsOf(scene, 8, TrackCanvasColors::targetCyan());
    ASSERT_FALSE(cores.empty());
    const QPointF anchor = cores.front().centre;
    // The more confident label keeps its spot under the ring, the other moves and gets a leader.
    expectNear(textStartingWith(texts(scene), "T-101").centre, anchor + QPointF(0, 9 + 14));
    const auto moved = textStartingWith(texts(scene), "T-100");
    const QRectF plate = TrackCanvasGeometry::plateBox(moved);
    std::vector<QLineF> leaders;
    for (const auto& lines : all<CanvasLines>(scene)) {
        // Tells the leader from the other lines: grid, cross-hair and ticks hold several lines
        // each, and the bearing is a single line but starts at the centre of the drawing.
        if (lines.lines.size() == 1 && lines.lines[0].p1() == anchor) {
            leaders.push_back(lines.lines[0]);
        }
    }
    ASSERT_EQ(leaders.size(), 1U);
    // The plate is grown by a hair because the leader may end exactly on its edge, where rounding
    // could put the end just outside.
    EXPECT_TRUE(plate.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(leaders[0].p2()));
}

TEST(TrackCanvasLabelsTest, CaptionsSitOnOpaquePlatesAboveTheClouds) {
    const auto tracks = tracksAt(4, [](int n) { return Vector3{0.5 * n, 3.5, 0}; });
    const auto scene = trackCanvasScene(tracks, TrackCanvasMode::pointCloud, QSizeF(W, H));
    std::size_t lastCloudPrimitive = 0;
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        if (std::holds_alternative<CanvasEllipse>(scene.primitives[i])) {
            lastCloudPrimitive = i + 1; // the centre dot follows the gate
        }
    }
    // The last caption depends on the tracks: 4 × 72 = 288 returns.
    for (const char* caption : {"LIDAR POINT CLOUD", "NOT RAW DEPTH CAMERA DATA", "288 GATED"}) {
        SCOPED_TRACE(caption);
        std::size_t at = 0;
        while (!(std::holds_alternative<CanvasText>(scene.primitives[at]) &&
                 std::get<CanvasText>(scene.primitives[at]).text.startsWith(QString::fromLatin1(caption)))) {
            ++at;
        }
        EXPECT_GT(at, lastCloudPrimitive);
        // A text's plate is the primitive directly before it. Anything painted between the two
        // would lie on the plate and under the letters.
        const auto& plate = std::get<CanvasPlate>(scene.primitives[at - 1]);
        EXPECT_EQ(plate.color, TrackCanvasColors::ground());
        EXPECT_TRUE(
            plate.rect.contains(TrackCanvasGeometry::textBox(std::get<CanvasText>(scene.primitives[at]))));
    }
}

TEST(TrackCanvasLabelsTest, PlacementIsAPureFunctionOfItsInputs) {
    // Three equal requests force a tie in confidence and a collision, the situation in which an
    // unstable order would show.
    const CanvasLabelRequest request{CanvasText{"T-1", {50, 50}, 9, Qt::white}, {50, 50}, {50, 40}, 0.5};
    const std::vector requests{request, request, request};
    const std::vector obstacles{QRectF(40, 60, 30, 20)};
    const QRectF bounds(0, 0, 100, 100);
    const auto placement = placeCanvasLabels(requests, obstacles, bounds);
    EXPECT_EQ(placement, placeCanvasLabels(requests, obstacles, bounds));
    // The result has one entry per request in the same order, with nullopt for a dropped label, so
    // callers can match it to their requests by index.
    ASSERT_EQ(placement.centres.size(), 3U);
    // At equal confidence the first request keeps its wanted spot. The obstacle starts at y = 60,
    // just below that label, and does not push it away.
    EXPECT_EQ(placement.centres[0], QPointF(50, 50));
    // A label wider than the drawing is dropped, never squeezed.
    const CanvasLabelRequest wide{
        CanvasText{QString(40, 'W'), {50, 50}, 9, Qt::white}, {50, 50}, {50, 50}, 1};
    const auto dropped = placeCanvasLabels(std::vector{wide}, {}, bounds);
    EXPECT_EQ(dropped.dropped, 1U);
    EXPECT_EQ(dropped.centres[0], std::nullopt);
}

// 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true halves. Rounding halves to even
// would turn 12.5 into 12 and 0.5 into 0, where 13 and 1 are expected. 0.999 shows that 100% does
// not require full confidence.
TEST(TrackCanvasSceneTest, CloudLabelRoundsThePercentHalfAwayFromZero) {
    const std::pair<double, const char*> cases[] = {{0.125, "13%"},  {0.375, "38%"}, {1.0, "100%"},
                                                    {0.999, "100%"}, {0.0, "0%"},    {0.004, "0%"},
                                                    {0.005, "1%"}};
    for (const auto& [confidence, percent] : cases) {
        const auto scene = trackCanvasScene(std::vector{track("t-0007", {0, 1, 1}, {}, confidence)},
                                            TrackCanvasMode::pointCloud, QSizeF(W, H));
        EXPECT_EQ(textStartingWith(texts(scene), "T-0007").text, QStringLiteral("T-0007  ") + percent)
            << confidence;
    }
}

// In the last case the accented letter is the twelfth character but takes two code units. A cut
// after twelve code units would lose the accent, and the trailing x is the part that has to go.
TEST(TrackCanvasSceneTest, LabelIdIsCutToTwelveCharactersBeforeUpperCasing) {
    EXPECT_EQ(TrackCanvasGeometry::labelId("abc"), "ABC");
    EXPECT_EQ(TrackCanvasGeometry::labelId("track-0123456789"), "TRACK-012345");
    EXPECT_EQ(TrackCanvasGeometry::labelId("abcdefghijkl"), "ABCDEFGHIJKL");
    // "ß" upper-cases to "SS": cutting first keeps twelve of them.
    EXPECT_EQ(TrackCanvasGeometry::labelId("ßßßßßßßßßßßßßß"), QString(24, u'S'));
    // A character is a grapheme: "é" written as e + combining acute stays whole.
    EXPECT_EQ(TrackCanvasGeometry::labelId("eeeeeeeeeee"
                                           "e\u0301x"),
              QStringLiteral("EEEEEEEEEEEE") + QChar(0x301));
}

// The count is spoken as given: 20 stays 20 for the cloud although at most 16 clouds are painted.
TEST(TrackCanvasSceneTest, AccessibilityLabelNamesModeAndCount) {
    EXPECT_EQ(trackCanvasAccessibilityLabel(TrackCanvasMode::targets, 0),
              "Plan view with 0 gated hidden target hypotheses");
    EXPECT_EQ(trackCanvasAccessibilityLabel(TrackCanvasMode::pointCloud, 20),
              "Projected LiDAR reconstruction cloud with 20 gated hidden target hypotheses");
}

// Compares with exact equality and no tolerance, so neither a clock, a random number nor anything
// remembered from the previous call may find its way into a scene.
TEST(TrackCanvasSceneTest, SameInputsGiveTheSameScene) {
    const std::vector tracks{track("a", {1, 2, 3}, {0.1, 0.2, 0.3}, 0.4)};
    for (auto mode : allTrackCanvasModes) {
        EXPECT_EQ(trackCanvasScene(tracks, mode, QSizeF(W, H)), trackCanvasScene(tracks, mode, QSizeF(W, H)));
    }
}

} // namespace
} // namespace skelda
