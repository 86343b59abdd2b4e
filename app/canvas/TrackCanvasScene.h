#pragma once

// The geometry of the track canvas as a pure function of (tracks, mode, size): the plan view of
// targets around the relay origin, or the deterministic point-cloud rendering of the gated
// reconstruction. Nothing random, nothing animated.

#include "app/canvas/CanvasScene.h"
#include "app/canvas/TrackCanvasMode.h"
#include "core/wire/EvidenceWireModel.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace skelda {

// The canvas's own colours, apart from the screen palette. "System" cyan and green are the
// phone platform's standard colours in dark appearance: cyan #64D2FF, green #30D158.
struct TrackCanvasColors {
    static QColor ground();       // sRGB (0.014, 0.029, 0.043)
    static QColor targetCyan();   // (0.129, 0.831, 0.906)
    static QColor targetOrange(); // (1.0, 0.612, 0.231)
    static QColor cloudGreen();   // (0.345, 0.949, 0.545)
    static QColor cloudAmber();   // (1.0, 0.714, 0.361)
    static QColor systemCyan();   // (100, 210, 255) / 255
    static QColor systemGreen();  // (48, 209, 88) / 255
    static QColor white();
    // The watermark's: a neutral white, apart from every track and cloud colour (the degraded
    // orange above all), so a mark on the frame is never read as a track's state.
    static QColor watermark();
};

struct TrackCanvasGeometry {
    static constexpr double cornerRadius = 16;
    static constexpr double frameWidth = 1;
    static constexpr double textSize = 9;
    // JetBrains Mono advances every character by 0.6 em and its line box is 1.32 em high: the
    // box of a canvas text is known without a font (checked against the real face in the tests).
    static constexpr double monoAdvance = 0.6;
    static constexpr double monoLineHeight = 1.32;
    // Margin of a label's or caption's plate around its text.
    static constexpr double plateMargin = 2;
    static constexpr double plateRadius = 3;
    static constexpr std::size_t maximumClouds = 16;
    static constexpr int pointsPerCloud = 72;
    static constexpr double goldenAngle = 2.399963229728653;
    // The watermark at the drawing's phone height, in Outfit-Bold with letter tracking, rotated
    // about its centre.
    static constexpr double watermarkSize = 35;
    static constexpr double watermarkTracking = 2;
    static constexpr double watermarkRotation = -18;
    // Metre ticks on the plan view's axes: the shortest step of 1, 2 or 5 times a power of ten
    // that lies at least this far apart (times the text scale), and the tick's length.
    static constexpr double tickMinimumSpacing = 36;
    static constexpr double tickLength = 6;

    // Texts grow with the drawing: 1 at the phone's 310-point height, the shorter side over 310
    // beyond it, at most 2.
    static double textScale(QSizeF size);
    // Where the watermark's centre lies: on the vertical centre line, above the relay origin and
    // its caption (and the empty state's badge under them), whatever the size.
    static QPointF watermarkCentre(QSizeF size);
    // The plan view's metres per tick for an extent and size: none (0) when no tick fits.
    static double tickStep(double extent, QSizeF size);

    // Plan-view extent: the largest |x| or |z| over the tracks, clamped to [5, 100] m; 5 for none.
    static double targetsExtent(std::span<const NLOSTrack> tracks);
    // Uncertainty ring radius: 14 √max(cov.x, cov.z), at least 9 and at most 36 points.
    static double ringRadius(const NLOSTrack& track);
    // First 12 characters of the id, upper-cased.
    static QString labelId(const std::string& trackId);
    // Confidence in percent, rounded half away from zero.
    static long long roundedPercent(double confidence);
    // The box a canvas text's glyphs take, and the plate around it.
    static QRectF textBox(const CanvasText& text);
    static QRectF plateBox(const CanvasText& text);
};

// Label placement: each label wants its centre at `preferred` (by its anchor, the track it
// names). In order of falling confidence (list order among equals) a label takes the nearest
// free spot among fixed leader offsets around `preferred` whose plate overlaps no placed plate,
// no obstacle and no track's centre (any `anchor`; its own only away from `preferred`) and stays inside
// `bounds`; a label with no such spot is dropped.
struct CanvasLabelRequest {
    CanvasText text;
    QPointF preferred;
    QPointF anchor;
    double confidence = 0;
};
struct CanvasLabelPlacement {
    // One per request, in request order: the centre taken, or none for a dropped label.
    std::vector<std::optional<QPointF>> centres;
    std::size_t dropped = 0;
    bool operator==(const CanvasLabelPlacement&) const = default;
};
CanvasLabelPlacement placeCanvasLabels(std::span<const CanvasLabelRequest> requests,
                                       std::span<const QRectF> obstacles, const QRectF& bounds);

// With a watermark (the frame's, as received; empty for none) drawn over the static layers and
// under every text: no caption, tick or label is ever covered by it.
CanvasScene trackCanvasScene(std::span<const NLOSTrack> tracks, TrackCanvasMode mode, QSizeF size,
                             const QString& watermark = {});

// "Plan view with N gated hidden target hypotheses" / "Projected LiDAR reconstruction cloud with N …".
QString trackCanvasAccessibilityLabel(TrackCanvasMode mode, std::size_t trackCount);

} // namespace skelda
