#pragma once

// The geometry of the track canvas as a pure function of (tracks, mode, size): the plan view of
// targets around the relay origin, or the deterministic point-cloud rendering of the gated
// reconstruction. Nothing random, nothing animated.

#include "app/canvas/CanvasScene.h"
#include "app/canvas/TrackCanvasMode.h"
#include "core/EvidenceWireModel.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <span>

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
};

struct TrackCanvasGeometry {
    static constexpr double cornerRadius = 16;
    static constexpr double textSize = 9;
    static constexpr std::size_t maximumClouds = 16;
    static constexpr int pointsPerCloud = 72;
    static constexpr double goldenAngle = 2.399963229728653;

    // Plan-view extent: the largest |x| or |z| over the tracks, clamped to [5, 100] m; 5 for none.
    static double targetsExtent(std::span<const NLOSTrack> tracks);
    // Uncertainty ring radius: 14 √max(cov.x, cov.z), at least 9 and at most 36 points.
    static double ringRadius(const NLOSTrack& track);
    // First 12 characters of the id, upper-cased.
    static QString labelId(const std::string& trackId);
    // Confidence in percent, rounded half away from zero.
    static long long roundedPercent(double confidence);
};

CanvasScene trackCanvasScene(std::span<const NLOSTrack> tracks, TrackCanvasMode mode, QSizeF size);

// "Plan view with N gated hidden target hypotheses" / "Projected LiDAR reconstruction cloud with N …".
QString trackCanvasAccessibilityLabel(TrackCanvasMode mode, std::size_t trackCount);

} // namespace skelda
