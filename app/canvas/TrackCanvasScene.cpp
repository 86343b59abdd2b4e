#include "app/canvas/TrackCanvasScene.h"

#include "app/style/InstrumentPalette.h"
#include "platform/PlatformWords.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace skelda {
namespace {

QColor rgbF(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

CanvasStroke solid(QColor color, double width) {
    return {std::move(color), width, {}};
}
CanvasStroke dashed(QColor color, double width) {
    return {std::move(color), width, {4, 3}};
}

void addCommonLayers(CanvasScene& scene) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    scene.primitives.emplace_back(CanvasFill{QRectF(0, 0, width, height), TrackCanvasColors::ground()});

    CanvasLines grid{{}, solid(faded(TrackCanvasColors::systemCyan(), 0.065), 0.5)};
    for (int i = 0; 24.0 * i <= width; ++i) {
        grid.lines.emplace_back(24.0 * i, 0, 24.0 * i, height);
    }
    for (int i = 0; 24.0 * i <= height; ++i) {
        grid.lines.emplace_back(0, 24.0 * i, width, 24.0 * i);
    }
    scene.primitives.emplace_back(std::move(grid));

    scene.primitives.emplace_back(
        CanvasLines{{QLineF(width / 2, 0, width / 2, height), QLineF(0, height / 2, width, height / 2)},
                    solid(faded(TrackCanvasColors::systemCyan(), 0.34), 1)});
}

void addTargets(CanvasScene& scene, std::span<const NLOSTrack> tracks) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    const QPointF c(width / 2, height / 2);
    const double span = std::min(width, height) * 0.86;

    for (double f : {0.25, 0.5, 0.75, 1.0}) {
        const double opacity = f == 1.0 ? 0.2 : 0.12;
        scene.primitives.emplace_back(
            CanvasCircle{c, span * f, solid(faded(TrackCanvasColors::systemCyan(), opacity), 0.8)});
    }
    scene.primitives.emplace_back(CanvasLines{{QLineF(c, QPointF(c.x() + 0.31 * span, c.y() - 0.31 * span))},
                                              solid(faded(TrackCanvasColors::systemGreen(), 0.32), 1)});
    scene.primitives.emplace_back(CanvasDot{c, 6, faded(TrackCanvasColors::systemGreen(), 0.8)});
    scene.primitives.emplace_back(CanvasText{QStringLiteral("RELAY ORIGIN"), QPointF(c.x(), c.y() + 17),
                                             TrackCanvasGeometry::textSize,
                                             faded(TrackCanvasColors::white(), 0.5)});

    const double extent = TrackCanvasGeometry::targetsExtent(tracks);
    for (const auto& track : tracks) {
        const QColor color = track.state == NLOSTrackState::degraded ? TrackCanvasColors::targetOrange()
                                                                     : TrackCanvasColors::targetCyan();
        const QPointF centre(width / 2 + (track.positionM.x / extent) * width * 0.43,
                             height / 2 - (track.positionM.z / extent) * height * 0.43);
        const double r = TrackCanvasGeometry::ringRadius(track);
        scene.primitives.emplace_back(CanvasCircle{centre, 2 * r, dashed(faded(color, 0.5), 1)});
        scene.primitives.emplace_back(CanvasDot{centre, 22, faded(color, 0.12)});
        scene.primitives.emplace_back(CanvasDot{centre, 8, color});
        scene.primitives.emplace_back(CanvasText{TrackCanvasGeometry::labelId(track.trackId),
                                                 QPointF(std::min(width - 42, std::max(centre.x(), 42.0)),
                                                         std::min(height - 12, centre.y() + r + 14)),
                                                 TrackCanvasGeometry::textSize, TrackCanvasColors::white()});
    }
}

void addRelayField(CanvasScene& scene) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 16; ++j) {
            const double xj = (j / 17.0 + 0.08) * width;
            scene.primitives.emplace_back(
                CanvasDot{QPointF(xj, (0.58 + 0.032 * k) * height), 2.2,
                          faded(TrackCanvasColors::targetCyan(), 0.28 + 0.025 * k)});
            const QColor upper = k < 8 ? TrackCanvasColors::targetCyan() : TrackCanvasColors::cloudAmber();
            scene.primitives.emplace_back(
                CanvasDot{QPointF(xj + 1.8 * (k - 5), (0.12 + 0.039 * k) * height), 2.3, faded(upper, 0.52)});
        }
    }
}

void addClouds(CanvasScene& scene, std::span<const NLOSTrack> tracks) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    const std::size_t count = std::min(tracks.size(), TrackCanvasGeometry::maximumClouds);
    for (std::size_t index = 0; index < count; ++index) {
        const NLOSTrack& track = tracks[index];
        const int n = static_cast<int>(index);
        const double x = std::clamp(track.positionM.x, -6.0, 6.0);
        const double y = std::clamp(track.positionM.y, 0.0, 4.0);
        const double z = std::clamp(track.positionM.z, 0.0, 8.0);
        const double cx = 0.5 * width + 0.055 * width * x - 0.012 * width * z;
        const double cy = 0.63 * height - 0.1 * height * y + 0.018 * height * z;
        const double t = 28 * std::sqrt(track.covarianceDiagonalM2.x);
        const double rx = t >= 34 ? 34 : std::max(t, 8.0);
        const double u = 30 * std::sqrt(track.covarianceDiagonalM2.y);
        const double ry = u >= 38 ? 38 : std::max(u, 8.0);
        const QColor color = track.state == NLOSTrackState::degraded ? TrackCanvasColors::cloudAmber()
                                                                     : TrackCanvasColors::cloudGreen();
        const QColor pointColor = faded(color, 0.82);

        for (int i = 0; i < TrackCanvasGeometry::pointsPerCloud; ++i) {
            const double theta = 0.73 * n + TrackCanvasGeometry::goldenAngle * i;
            const double g = 1 - 2 * (i + 0.5) / TrackCanvasGeometry::pointsPerCloud;
            const double s = std::sqrt(std::max(0.0, 1 - g * g));
            const double q = ((17 * n + 37 * i) % 47) / 94.0 + 0.5;
            scene.primitives.emplace_back(
                CanvasDot{QPointF(cx + rx * q * s * std::cos(theta), cy + ry * q * g), i % 5 == 0 ? 3.2 : 2.1,
                          pointColor});
        }
        scene.primitives.emplace_back(
            CanvasLines{{QLineF(cx, cy - ry - 10, cx, cy + ry + 10)}, solid(faded(color, 0.55), 1)});
        scene.primitives.emplace_back(CanvasEllipse{
            QRectF(cx - rx - 5, cy - ry - 5, 2 * (rx + 5), 2 * (ry + 5)), dashed(faded(color, 0.86), 1.2)});
        scene.primitives.emplace_back(CanvasDot{QPointF(cx, cy), 6, color});
        scene.primitives.emplace_back(
            CanvasText{QStringLiteral("%1  %2%")
                           .arg(TrackCanvasGeometry::labelId(track.trackId))
                           .arg(TrackCanvasGeometry::roundedPercent(track.confidence)),
                       QPointF(std::min(cx + rx + 34, width - 62), std::max(cy - ry - 8, 44.0)),
                       TrackCanvasGeometry::textSize, color});
    }
}

void addCaptions(CanvasScene& scene, std::size_t trackCount) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    const double size = TrackCanvasGeometry::textSize;
    scene.primitives.emplace_back(CanvasText{QStringLiteral("LIDAR POINT CLOUD / RECONSTRUCTION"),
                                             QPointF(width / 2, 18), size, TrackCanvasColors::targetCyan()});
    scene.primitives.emplace_back(CanvasText{QString::fromUtf8(PlatformWords::pointCloudNotRawCaption),
                                             QPointF(width / 2, 34), size,
                                             faded(TrackCanvasColors::cloudAmber(), 0.82)});
    const auto returns = static_cast<unsigned long long>(trackCount) * TrackCanvasGeometry::pointsPerCloud;
    scene.primitives.emplace_back(CanvasText{QStringLiteral("%1 GATED TARGET RETURNS").arg(returns),
                                             QPointF(width / 2, height - 16), size,
                                             faded(TrackCanvasColors::white(), 0.64)});
}

} // namespace

QColor TrackCanvasColors::ground() {
    return rgbF(0.014, 0.029, 0.043);
}
QColor TrackCanvasColors::targetCyan() {
    return rgbF(0.129, 0.831, 0.906);
}
QColor TrackCanvasColors::targetOrange() {
    return rgbF(1.0, 0.612, 0.231);
}
QColor TrackCanvasColors::cloudGreen() {
    return rgbF(0.345, 0.949, 0.545);
}
QColor TrackCanvasColors::cloudAmber() {
    return rgbF(1.0, 0.714, 0.361);
}
QColor TrackCanvasColors::systemCyan() {
    return InstrumentPalette::systemCyan();
}
QColor TrackCanvasColors::systemGreen() {
    return QColor(48, 209, 88);
}
QColor TrackCanvasColors::white() {
    return rgbF(1, 1, 1);
}

double TrackCanvasGeometry::targetsExtent(std::span<const NLOSTrack> tracks) {
    double largest = 0;
    for (const auto& track : tracks) {
        largest = std::max({largest, std::abs(track.positionM.x), std::abs(track.positionM.z)});
    }
    return std::clamp(largest, 5.0, 100.0);
}

double TrackCanvasGeometry::ringRadius(const NLOSTrack& track) {
    const double t = 14 * std::sqrt(std::max(track.covarianceDiagonalM2.x, track.covarianceDiagonalM2.z));
    return t < 9 ? 9 : std::min(t, 36.0);
}

QString TrackCanvasGeometry::labelId(const std::string& trackId) {
    const QString id = QString::fromStdString(trackId);
    // Characters are grapheme clusters, so a non-ASCII id is never cut inside one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, id);
    qsizetype end = 0;
    for (int taken = 0; taken < 12 && end < id.size(); ++taken) {
        end = finder.toNextBoundary();
        if (end < 0) {
            end = id.size();
        }
    }
    return id.left(end).toUpper();
}

long long TrackCanvasGeometry::roundedPercent(double confidence) {
    return std::llround(confidence * 100);
}

CanvasScene trackCanvasScene(std::span<const NLOSTrack> tracks, TrackCanvasMode mode, QSizeF size) {
    CanvasScene scene{size, TrackCanvasGeometry::cornerRadius, 0, {}};
    scene.primitives.reserve(mode == TrackCanvasMode::pointCloud
                                 ? 400 + 77 * TrackCanvasGeometry::maximumClouds
                                 : 64 + 4 * tracks.size());
    addCommonLayers(scene);
    if (mode == TrackCanvasMode::pointCloud) {
        addRelayField(scene);
        scene.staticCount = scene.primitives.size();
        addClouds(scene, tracks);
        addCaptions(scene, tracks.size());
    } else {
        addTargets(scene, tracks);
    }
    if (scene.staticCount == 0) {
        // Ground, grid, cross-hair and the relay origin (rings, bearing, dot, caption).
        scene.staticCount = std::min<std::size_t>(scene.primitives.size(), 10);
    }
    const QRectF bounds(QPointF(0, 0), size);
    scene.primitives.emplace_back(CanvasRoundedFrame{bounds, TrackCanvasGeometry::cornerRadius,
                                                     solid(faded(TrackCanvasColors::systemCyan(), 0.24), 1)});
    return scene;
}

QString trackCanvasAccessibilityLabel(TrackCanvasMode mode, std::size_t trackCount) {
    const QString prefix = mode == TrackCanvasMode::pointCloud
                               ? QStringLiteral("Projected LiDAR reconstruction cloud with ")
                               : QStringLiteral("Plan view with ");
    return prefix + QString::number(static_cast<qulonglong>(trackCount)) +
           QStringLiteral(" gated hidden target hypotheses");
}

} // namespace skelda
