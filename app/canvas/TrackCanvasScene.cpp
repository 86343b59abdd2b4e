/*
 * Turns tracks into a flat list of primitives for one of two drawing modes, and finds spots for
 * the labels where they overlap neither each other nor the captions. trackCanvasScene() first adds
 * the layers that depend only on size and mode, then the shapes of the tracks, whose labels are
 * collected as requests instead of being drawn at once. addLabels() reads the caption plates back
 * out of the scene, so the captions must already be in it, and placeCanvasLabels() chooses the
 * spots. List order is paint order, so the order of these calls decides what covers what.
 */
#include "app/canvas/TrackCanvasScene.h"

#include "app/style/InstrumentPalette.h"
#include "platform/system/PlatformWords.h"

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

// A caption on an opaque plate of the canvas ground: grid, cross-hair and dots never cross it.
void addCaption(CanvasScene& scene, CanvasText text) {
    // The plate goes in first because later primitives cover earlier ones. captionPlates() later
    // finds it in the scene, which is how labels learn to keep off captions.
    scene.primitives.emplace_back(CanvasPlate{TrackCanvasGeometry::plateBox(text),
                                              TrackCanvasGeometry::plateRadius, TrackCanvasColors::ground()});
    scene.primitives.emplace_back(std::move(text));
}

void addCommonLayers(CanvasScene& scene) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    // Fills the square corners too; the scene's clip radius rounds them off.
    scene.primitives.emplace_back(CanvasFill{QRectF(0, 0, width, height), TrackCanvasColors::ground()});

    CanvasLines grid{{}, solid(faded(TrackCanvasColors::systemCyan(), 0.065), 0.5)};
    // The far edge is included: a width of 48 gives lines at 0, 24 and 48.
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

void addRelayOrigin(CanvasScene& scene) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    const QPointF c(width / 2, height / 2);
    // The outermost ring spans 86% of the shorter side. At 400 by 300 the span is 258 and the ring
    // diameters are 64.5, 129, 193.5 and 258.
    const double span = std::min(width, height) * 0.86;

    for (double f : {0.25, 0.5, 0.75, 1.0}) {
        const double opacity = f == 1.0 ? 0.2 : 0.12;
        scene.primitives.emplace_back(
            CanvasCircle{c, span * f, solid(faded(TrackCanvasColors::systemCyan(), opacity), 0.8)});
    }
    // Runs up and to the right at 45 degrees. Its length is about 0.44 of the span, so it ends
    // just inside the outermost ring, whose radius is 0.5.
    scene.primitives.emplace_back(CanvasLines{{QLineF(c, QPointF(c.x() + 0.31 * span, c.y() - 0.31 * span))},
                                              solid(faded(TrackCanvasColors::systemGreen(), 0.32), 1)});
    scene.primitives.emplace_back(CanvasDot{c, 6, faded(TrackCanvasColors::systemGreen(), 0.8)});

    addCaption(scene, CanvasText{QStringLiteral("RELAY ORIGIN"), QPointF(c.x(), c.y() + 17),
                                 TrackCanvasGeometry::textSize, faded(TrackCanvasColors::white(), 0.5)});
}

// Ring, halo and core of every track; their labels go to `labels`, placed and drawn after all
// the shapes so that no later track covers an earlier label.
void addTargetTracks(CanvasScene& scene, std::span<const NLOSTrack> tracks,
                     std::vector<CanvasLabelRequest>& labels) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    // One extent serves both axes and all tracks, so the tracks keep their relative positions when
    // the farthest one changes the scale.
    const double extent = TrackCanvasGeometry::targetsExtent(tracks);
    for (const auto& track : tracks) {
        const QColor color = track.state == NLOSTrackState::degraded ? TrackCanvasColors::targetOrange()
                                                                     : TrackCanvasColors::targetCyan();
        // z grows upwards on the screen, hence the minus. A track at the extent lands 43% of the
        // width or height from the middle: with a width of 400, an extent of 5 and x = 2.5, the
        // centre is at 200 + 0.5 * 172 = 286.
        const QPointF centre(width / 2 + (track.positionM.x / extent) * width * 0.43,
                             height / 2 - (track.positionM.z / extent) * height * 0.43);
        const double r = TrackCanvasGeometry::ringRadius(track);
        scene.primitives.emplace_back(CanvasCircle{centre, 2 * r, dashed(faded(color, 0.5), 1)});
        scene.primitives.emplace_back(CanvasDot{centre, 22, faded(color, 0.12)});
        scene.primitives.emplace_back(CanvasDot{centre, 8, color});
        // Just below the ring, but held 42 points from the sides and 12 from the bottom. With a
        // height of 300, a centre at y = 270 and a ring radius of 9, the spot moves from 293 to
        // 288.
        const QPointF preferred(std::min(width - 42, std::max(centre.x(), 42.0)),
                                std::min(height - 12, centre.y() + r + 14));
        labels.push_back({CanvasText{TrackCanvasGeometry::labelId(track.trackId), preferred,
                                     TrackCanvasGeometry::textSize, TrackCanvasColors::white()},
                          preferred, centre, track.confidence});
    }
}

void addRelayField(CanvasScene& scene) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    // Adds 320 dots, two for each of the 160 grid places. They use nothing but the size, which
    // lets them belong to the static prefix.
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 16; ++j) {
            const double xj = (j / 17.0 + 0.08) * width;
            scene.primitives.emplace_back(
                CanvasDot{QPointF(xj, (0.58 + 0.032 * k) * height), 2.2,
                          faded(TrackCanvasColors::targetCyan(), 0.28 + 0.025 * k)});
            // The upper layer turns amber in its last two rows and shifts sideways by 1.8 points
            // per row, from -9 in the first to +7.2 in the last, so it looks slanted.
            const QColor upper = k < 8 ? TrackCanvasColors::targetCyan() : TrackCanvasColors::cloudAmber();
            scene.primitives.emplace_back(
                CanvasDot{QPointF(xj + 1.8 * (k - 5), (0.12 + 0.039 * k) * height), 2.3, faded(upper, 0.52)});
        }
    }
}

void addClouds(CanvasScene& scene, std::span<const NLOSTrack> tracks,
               std::vector<CanvasLabelRequest>& labels) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    // Tracks past the limit, in list order, get neither a cloud nor a label, which bounds the
    // number of dots.
    const std::size_t count = std::min(tracks.size(), TrackCanvasGeometry::maximumClouds);
    for (std::size_t index = 0; index < count; ++index) {
        const NLOSTrack& track = tracks[index];
        const int n = static_cast<int>(index);
        // Clamping the position keeps the middle of the cloud on the canvas: cx stays between
        // 0.074 and 0.83 of the width, cy between 0.23 and 0.774 of the height.
        const double x = std::clamp(track.positionM.x, -6.0, 6.0);
        const double y = std::clamp(track.positionM.y, 0.0, 4.0);
        const double z = std::clamp(track.positionM.z, 0.0, 8.0);
        // An oblique projection: y lifts the cloud, while a larger z moves it left and down.
        const double cx = 0.5 * width + 0.055 * width * x - 0.012 * width * z;
        const double cy = 0.63 * height - 0.1 * height * y + 0.018 * height * z;
        // The cloud's half axes follow the square roots of the variances. A variance of 1 gives rx
        // = 28 and ry = 30; a variance of 0.04 gives 5.6 and 6, both raised to 8 so that a precise
        // track still shows as a cloud.
        const double t = 28 * std::sqrt(track.covarianceDiagonalM2.x);
        const double rx = t >= 34 ? 34 : std::max(t, 8.0);
        const double u = 30 * std::sqrt(track.covarianceDiagonalM2.y);
        const double ry = u >= 38 ? 38 : std::max(u, 8.0);
        const QColor color = track.state == NLOSTrackState::degraded ? TrackCanvasColors::cloudAmber()
                                                                     : TrackCanvasColors::cloudGreen();
        const QColor pointColor = faded(color, 0.82);

        for (int i = 0; i < TrackCanvasGeometry::pointsPerCloud; ++i) {
            // Spreads the points evenly over a unit sphere: each one turns by the golden angle
            // while its height g falls in equal steps, and s is the radius of the sphere's slice
            // at that height. The term with n turns each cloud differently.
            const double theta = 0.73 * n + TrackCanvasGeometry::goldenAngle * i;
            const double g = 1 - 2 * (i + 0.5) / TrackCanvasGeometry::pointsPerCloud;
            // The max keeps a rounding error from putting a negative number under the root.
            const double s = std::sqrt(std::max(0.0, 1 - g * g));
            // Pulls points inwards by a repeatable scatter between 0.5 and about 0.99, so the same
            // tracks give the same picture on each paint. For the first cloud, i = 1 gives 37 / 94
            // + 0.5, about 0.89, and i = 2 gives 27 / 94 + 0.5, about 0.79.
            const double q = ((17 * n + 37 * i) % 47) / 94.0 + 0.5;
            scene.primitives.emplace_back(
                CanvasDot{QPointF(cx + rx * q * s * std::cos(theta), cy + ry * q * g), i % 5 == 0 ? 3.2 : 2.1,
                          pointColor});
        }
        // Reaches 10 points past the cloud at both ends, 5 more than the ellipse, so its tips stay
        // visible outside it.
        scene.primitives.emplace_back(
            CanvasLines{{QLineF(cx, cy - ry - 10, cx, cy + ry + 10)}, solid(faded(color, 0.55), 1)});
        scene.primitives.emplace_back(CanvasEllipse{
            QRectF(cx - rx - 5, cy - ry - 5, 2 * (rx + 5), 2 * (ry + 5)), dashed(faded(color, 0.86), 1.2)});
        scene.primitives.emplace_back(CanvasDot{QPointF(cx, cy), 6, color});
        // Above and to the right of the cloud, held 62 points from the right edge and no higher
        // than 44, which is below the centres of the two top captions. With a width of 400, cx =
        // 320 and rx = 34, the spot moves from 388 to 338.
        const QPointF preferred(std::min(cx + rx + 34, width - 62), std::max(cy - ry - 8, 44.0));
        labels.push_back({CanvasText{QStringLiteral("%1  %2%")
                                         .arg(TrackCanvasGeometry::labelId(track.trackId))
                                         .arg(TrackCanvasGeometry::roundedPercent(track.confidence)),
                                     preferred, TrackCanvasGeometry::textSize, color},
                          preferred, QPointF(cx, cy), track.confidence});
    }
}

// Called after the clouds, so the plates cover stray dots, and before the labels, which have to
// avoid these plates.
void addCaptions(CanvasScene& scene, std::size_t trackCount) {
    const double width = scene.size.width();
    const double height = scene.size.height();
    const double size = TrackCanvasGeometry::textSize;
    addCaption(scene, CanvasText{QStringLiteral("LIDAR POINT CLOUD / RECONSTRUCTION"), QPointF(width / 2, 18),
                                 size, TrackCanvasColors::targetCyan()});
    addCaption(scene, CanvasText{QString::fromUtf8(PlatformWords::pointCloudNotRawCaption),
                                 QPointF(width / 2, 34), size, faded(TrackCanvasColors::cloudAmber(), 0.82)});
    const auto returns = static_cast<unsigned long long>(trackCount) * TrackCanvasGeometry::pointsPerCloud;
    addCaption(scene,
               CanvasText{QStringLiteral("%1 GATED TARGET RETURNS").arg(returns),
                          QPointF(width / 2, height - 16), size, faded(TrackCanvasColors::white(), 0.64)});
}

// The plates of the captions drawn so far: labels keep off them.
std::vector<QRectF> captionPlates(const CanvasScene& scene) {
    std::vector<QRectF> plates;
    for (const auto& primitive : scene.primitives) {
        // Captions are the only source of plates at this stage; labels add theirs after placement.
        if (const auto* plate = std::get_if<CanvasPlate>(&primitive)) {
            plates.push_back(plate->rect);
        }
    }
    return plates;
}

// The count of dropped labels sits in the bottom-right corner, clear of the centred captions.
CanvasText droppedCount(QSizeF size, std::size_t dropped) {
    CanvasText text{QStringLiteral("+%1").arg(static_cast<qulonglong>(dropped)),
                    {},
                    TrackCanvasGeometry::textSize,
                    faded(TrackCanvasColors::white(), 0.64)};
    // Only the width of this box matters, as the text has no centre yet. Half of it fixes the
    // plate's right edge 10 points from the side for any number of digits: at a width of 400, a
    // plate 30 wide is centred at 375 and ends at 390.
    const double half = TrackCanvasGeometry::plateBox(text).width() / 2;
    text.centre = QPointF(size.width() - 10 - half, size.height() - 16);
    return text;
}

void addLabels(CanvasScene& scene, std::span<const CanvasLabelRequest> labels) {
    // Without this, a drawing with no labels would still go through the placement for nothing.
    if (labels.empty()) {
        return;
    }
    const QSizeF size = scene.size;
    std::vector<QRectF> obstacles = captionPlates(scene);
    // Reserve the count's corner for the largest count there could be.
    obstacles.push_back(TrackCanvasGeometry::plateBox(droppedCount(size, labels.size())));
    const QRectF bounds = QRectF(QPointF(0, 0), size).adjusted(4, 4, -4, -4);
    const CanvasLabelPlacement placement = placeCanvasLabels(labels, obstacles, bounds);

    for (std::size_t index = 0; index < labels.size(); ++index) {
        // An empty centre marks a dropped label. Its track's shapes stay in the drawing, and the
        // label shows only in the count.
        if (!placement.centres[index]) {
            continue;
        }
        CanvasText text = labels[index].text;
        text.centre = *placement.centres[index];
        const QRectF plate = TrackCanvasGeometry::plateBox(text);
        const QPointF anchor = labels[index].anchor;
        const QPointF moved = text.centre - labels[index].preferred;
        // A leader appears only when the label moved by more than its plate's height and does not
        // lie over its own track; closer labels are clear without one.
        if (std::hypot(moved.x(), moved.y()) > plate.height() && !plate.contains(anchor)) {
            // A leader from the track to the nearest point of its moved label.
            const QPointF end(std::clamp(anchor.x(), plate.left(), plate.right()),
                              std::clamp(anchor.y(), plate.top(), plate.bottom()));
            scene.primitives.emplace_back(
                CanvasLines{{QLineF(anchor, end)}, solid(faded(text.color, 0.5), 0.75)});
        }
        scene.primitives.emplace_back(
            CanvasPlate{plate, TrackCanvasGeometry::plateRadius, faded(TrackCanvasColors::ground(), 0.85)});
        scene.primitives.emplace_back(std::move(text));
    }
    // There are at most as many dropped labels as labels, so the text fits the reserved corner:
    // with 12 labels the room is for "+12", and "+3" sits right-aligned inside it.
    if (placement.dropped > 0) {
        addCaption(scene, droppedCount(size, placement.dropped));
    }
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
    // The lower bound avoids a division by zero when there are no tracks or all lie at the origin,
    // and keeps tracks near the origin from being blown up to the rim. Tracks at (3, -8) and (1,
    // 2) in x and z give 8.
    return std::clamp(largest, 5.0, 100.0);
}

double TrackCanvasGeometry::ringRadius(const NLOSTrack& track) {
    // The larger of the two variances sets the ring: 1 gives 14, 0.25 gives 7 and is raised to 9,
    // and 9 gives 42 and is cut to 36.
    const double t = 14 * std::sqrt(std::max(track.covarianceDiagonalM2.x, track.covarianceDiagonalM2.z));
    return t < 9 ? 9 : std::min(t, 36.0);
}

QString TrackCanvasGeometry::labelId(const std::string& trackId) {
    const QString id = QString::fromStdString(trackId);
    // Characters are grapheme clusters, so a non-ASCII id is never cut inside one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, id);
    qsizetype end = 0;
    // Takes up to 12 characters, so "track-0123456789" becomes "TRACK-012345"; a shorter id is
    // kept whole and an empty one stays empty.
    for (int taken = 0; taken < 12 && end < id.size(); ++taken) {
        end = finder.toNextBoundary();
        // The finder returns -1 when no boundary is left; the whole id is then taken, which also
        // ends the loop.
        if (end < 0) {
            end = id.size();
        }
    }
    return id.left(end).toUpper();
}

long long TrackCanvasGeometry::roundedPercent(double confidence) {
    // Halves round away from zero: 0.125 gives 13, not 12.
    return std::llround(confidence * 100);
}

CanvasScene trackCanvasScene(std::span<const NLOSTrack> tracks, TrackCanvasMode mode, QSizeF size) {
    CanvasScene scene{size, TrackCanvasGeometry::cornerRadius, 0, {}};
    // Only a capacity estimate, so growing past it costs a reallocation and nothing else. In the
    // plan view a track adds at most six primitives: ring, halo, core, leader, plate and text.
    scene.primitives.reserve(mode == TrackCanvasMode::pointCloud
                                 ? 420 + 80 * TrackCanvasGeometry::maximumClouds
                                 : 64 + 7 * tracks.size());
    std::vector<CanvasLabelRequest> labels;
    addCommonLayers(scene);
    if (mode == TrackCanvasMode::pointCloud) {
        addRelayField(scene);
        // Whatever is added above this line may be kept between paints, so it must not depend on
        // the tracks; a layer that does would go stale if it were moved above.
        scene.staticCount = scene.primitives.size();
        addClouds(scene, tracks, labels);
        addCaptions(scene, tracks.size());
    } else {
        addRelayOrigin(scene);
        // Ground, grid, cross-hair and the relay origin (rings, bearing, dot, captioned plate).
        scene.staticCount = scene.primitives.size();
        addTargetTracks(scene, tracks, labels);
    }
    // Needs the captions in the scene already, and comes after the shapes so that no cloud or ring
    // covers a label.
    addLabels(scene, labels);
    // Stroked inside the bounds, so the clip keeps the whole line.
    const double inset = TrackCanvasGeometry::frameWidth / 2;
    // The radius shrinks by the same inset as the rectangle, so the outer edge of the stroke
    // follows the clip's curve.
    scene.primitives.emplace_back(CanvasRoundedFrame{
        QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset),
        TrackCanvasGeometry::cornerRadius - inset,
        solid(faded(TrackCanvasColors::systemCyan(), 0.24), TrackCanvasGeometry::frameWidth)});
    return scene;
}

QRectF TrackCanvasGeometry::textBox(const CanvasText& text) {
    // Estimated from the character count and a fixed advance, which suits a monospaced font and
    // needs no font at hand to compute the geometry.
    const double width = static_cast<double>(text.text.size()) * monoAdvance * text.size;
    const double height = monoLineHeight * text.size;
    return {text.centre.x() - width / 2, text.centre.y() - height / 2, width, height};
}

QRectF TrackCanvasGeometry::plateBox(const CanvasText& text) {
    // The margin is full at the sides and half above and below, so the plate grows by two margins
    // in width and one in height.
    return textBox(text).adjusted(-plateMargin, -plateMargin / 2, plateMargin, plateMargin / 2);
}

namespace {
// Half the side of the square around a track's centre that labels keep clear of: the 8-point core.
constexpr double anchorClearance = 5;

struct LeaderOffset {
    double dx, dy, cost;
};
} // namespace

// Greedy placement: labels are handled from the most to the least confident, each takes the
// cheapest free spot, and a placed label is not moved again. The centres keep the order of the
// requests, with an empty entry for each dropped label, so callers can index both alike.
CanvasLabelPlacement placeCanvasLabels(std::span<const CanvasLabelRequest> requests,
                                       std::span<const QRectF> obstacles, const QRectF& bounds) {
    CanvasLabelPlacement placement{std::vector<std::optional<QPointF>>(requests.size()), 0};
    std::vector<std::size_t> order(requests.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sorts indices, so the results can be written back by request. Being stable, it keeps list
    // order among equals: confidences 0.4, 0.9, 0.9 are handled as 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return requests[a].confidence > requests[b].confidence;
    });
    std::vector<QRectF> taken(obstacles.begin(), obstacles.end());
    // No label hides the core of a track; only a label at its own preferred spot may cover its own
    // track's core (pulled in at an edge of the drawing).
    std::vector<QRectF> anchors;
    // Built for all requests before any is placed, so an early label also keeps off the tracks
    // whose labels come later.
    for (const auto& request : requests) {
        anchors.emplace_back(request.anchor - QPointF(anchorClearance, anchorClearance),
                             QSizeF(2 * anchorClearance, 2 * anchorClearance));
    }
    // Tests a box against the captions and placed labels first, then the track cores. The
    // exemption at home compares positions, not indices, so it also covers another track at
    // exactly the same point.
    const auto isFree = [&](const QRectF& box, std::size_t self, bool home) {
        const auto hits = [&](const QRectF& other) { return other.intersects(box); };
        if (std::any_of(taken.begin(), taken.end(), hits)) {
            return false;
        }
        for (std::size_t other = 0; other < anchors.size(); ++other) {
            if (!(home && requests[other].anchor == requests[self].anchor) && hits(anchors[other])) {
                return false;
            }
        }
        return true;
    };
    // Leader offsets: whole label heights up and down, half and whole label widths sideways,
    // nearest first (a vertical step counts a little more than its length, so labels stack). They
    // depend on the plate's size only: sorted once per size.
    std::vector<std::pair<QSizeF, std::vector<LeaderOffset>>> offsetsBySize;
    // The returned reference points into offsetsBySize, whose growth may move its elements, so it
    // must not be kept past the next call. Sizes are compared by exact width and height because
    // QSizeF's own comparison is approximate.
    const auto leaderOffsets = [&](QSizeF plate) -> const std::vector<LeaderOffset>& {
        for (const auto& [size, offsets] : offsetsBySize) {
            if (size.width() == plate.width() && size.height() == plate.height()) {
                return offsets;
            }
        }
        std::vector<LeaderOffset> offsets;
        // The steps leave a gap between neighbours: 2 points after two steps sideways, 1 point
        // after one step up or down. A plate of 50 by 12 gives steps of 26 and 13.
        const double stepX = (plate.width() + 2) / 2;
        const double stepY = plate.height() + 1;
        for (int i = -4; i <= 4; ++i) {
            for (int j = -8; j <= 8; ++j) {
                const double dx = i * stepX;
                const double dy = j * stepY;
                // For that plate one step up or down costs 1.5 * 169 = 253.5 and one sideways 676,
                // so the nearest rows are tried before the sides. The zero offset costs 0 and
                // comes first.
                offsets.push_back({dx, dy, dx * dx + 1.5 * dy * dy});
            }
        }
        // Equal costs keep the loop's order, so a step up is tried before the same step down, and
        // left before right.
        std::stable_sort(offsets.begin(), offsets.end(),
                         [](const LeaderOffset& a, const LeaderOffset& b) { return a.cost < b.cost; });
        return offsetsBySize.emplace_back(plate, std::move(offsets)).second;
    };
    for (const std::size_t index : order) {
        const CanvasLabelRequest& request = requests[index];
        CanvasText text = request.text;
        text.centre = request.preferred;
        const QRectF home = TrackCanvasGeometry::plateBox(text);
        // Such a plate cannot fit anywhere, and std::clamp below requires a lower limit no greater
        // than the upper one.
        if (home.width() > bounds.width() || home.height() > bounds.height()) {
            ++placement.dropped;
            continue;
        }
        const std::vector<LeaderOffset>& offsets = leaderOffsets(home.size());
        for (const LeaderOffset& offset : offsets) {
            QRectF box = home.translated(offset.dx, offset.dy);
            // Pulled back inside the drawing, as the preferred spot already is.
            box.moveLeft(std::clamp(box.left(), bounds.left(), bounds.right() - box.width()));
            box.moveTop(std::clamp(box.top(), bounds.top(), bounds.bottom() - box.height()));
            // Home is judged by the offset before the pull inwards, so a preferred box shifted at
            // an edge still counts as home.
            if (isFree(box, index, offset.dx == 0 && offset.dy == 0)) {
                taken.push_back(box);
                // Carries over the whole shift of the box, including what the clamping added, so
                // the text stays centred on its plate.
                placement.centres[index] = request.preferred + (box.center() - home.center());
                break;
            }
        }
        // All 153 candidates were taken. The loop goes on, as a less confident label elsewhere may
        // still find room.
        if (!placement.centres[index]) {
            ++placement.dropped;
        }
    }
    return placement;
}

// The count is that of the tracks passed in, whether or not each has a visible label.
QString trackCanvasAccessibilityLabel(TrackCanvasMode mode, std::size_t trackCount) {
    const QString prefix = mode == TrackCanvasMode::pointCloud
                               ? QStringLiteral("Projected LiDAR reconstruction cloud with ")
                               : QStringLiteral("Plan view with ");
    return prefix + QString::number(static_cast<qulonglong>(trackCount)) +
           QStringLiteral(" gated hidden target hypotheses");
}

} // namespace skelda
