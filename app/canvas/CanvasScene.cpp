#include "app/canvas/CanvasScene.h"

#include "app/canvas/CanvasRaster.h"
#include "app/style/AppFonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>

namespace skelda {
namespace {

// Sub-pixel phases per device pixel of the dot coverage masks.
constexpr int dotPhases = 8;
// Dots wider than this (device pixels) are filled as shapes.
constexpr double maskedDotLimit = 64;
// What a painting thread keeps is cleared when it reaches these counts; a canvas needs a handful of
// dot sizes and one layout per distinct label.
constexpr std::size_t dotSizeLimit = 64;
constexpr qsizetype textLayoutLimit = 512;

// A number for the calling thread, unique over the process's life (a QThread's address is reused
// once the thread has gone): tells whether a kept font was made on this thread.
std::uint64_t currentThreadSerial() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

QPen penFor(const CanvasStroke& stroke) {
    QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QRectF circleBox(QPointF centre, double diameter) {
    return {centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter};
}

// The dashes of a dashed stroke along an ellipse, each as the straight chord between its two
// ends, the dash pattern laid along the ellipse from phase 0 at the rightmost point, running with
// increasing angle (clockwise on screen): on a circle by angle, on another ellipse along a polygon
// of half-point sides that departs from it by at most 0.004 point. A chord departs from the arc by
// at most length² / 8r (0.22 point for a 4-point dash on the smallest, 9-point ring).
QList<QLineF> dashChords(const QRectF& box, const std::vector<double>& dashes) {
    const QPointF c = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    const double perimeter = std::numbers::pi * (3 * (rx + ry) - std::sqrt((3 * rx + ry) * (rx + 3 * ry)));
    const int segments = std::clamp(static_cast<int>(std::ceil(perimeter / 0.5)), 64, 4096);
    const double step = 2 * std::numbers::pi / segments;
    const double cosStep = std::cos(step);
    const double sinStep = std::sin(step);

    QList<QLineF> chords;
    if (rx == ry) {
        // On a circle the length along it is the angle times the radius.
        const auto pointAt = [&](double length) {
            return QPointF(c.x() + rx * std::cos(length / rx), c.y() + rx * std::sin(length / rx));
        };
        const double circumference = 2 * std::numbers::pi * rx;
        double at = 0;
        std::size_t dash = 0;
        for (bool on = true; at < circumference; on = !on, dash = (dash + 1) % dashes.size()) {
            const double end = std::min(circumference, at + dashes[dash]);
            if (on && end > at) {
                chords.append(QLineF(pointAt(at), pointAt(end)));
            }
            at = end;
        }
        return chords;
    }
    std::size_t dash = 0;
    double left = dashes[0];
    bool on = true;
    const QPointF start(c.x() + rx, c.y());
    QPointF dashStart = start;
    QPointF previous = start;
    // The polygon's corners by rotation, without a sine and cosine each.
    double cosA = 1;
    double sinA = 0;
    for (int k = 1; k <= segments; ++k) {
        const double cosB = cosA * cosStep - sinA * sinStep;
        sinA = sinA * cosStep + cosA * sinStep;
        cosA = cosB;
        const QPointF next = k == segments ? start : QPointF(c.x() + rx * cosA, c.y() + ry * sinA);
        const QPointF side = next - previous;
        const double length = std::sqrt(side.x() * side.x() + side.y() * side.y());
        double used = 0;
        while (length - used >= left) {
            used += left;
            const QPointF boundary = previous + side * (length > 0 ? used / length : 1);
            if (on) {
                chords.append(QLineF(dashStart, boundary));
            } else {
                dashStart = boundary;
            }
            on = !on;
            dash = (dash + 1) % dashes.size();
            left = dashes[dash];
        }
        left -= length - used;
        previous = next;
    }
    if (on) {
        chords.append(QLineF(dashStart, previous));
    }
    return chords;
}

// The coverage masks of one dot size at one scale, by sub-pixel phase, made when first needed.
struct DotMasks {
    int diameterMilli = 0;
    int ratioMilli = 0;
    std::vector<DiscMask> byPhase = std::vector<DiscMask>(dotPhases * dotPhases);
};

// The corners of a closed polygon (first corner repeated at the end) that follows an ellipse to
// within 1/8 of a unit at the sizes drawn (chords of at most 3 units).
std::vector<QPointF> ellipsePolygon(const QRectF& box) {
    const QPointF c = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    const double perimeter = std::numbers::pi * (3 * (rx + ry) - std::sqrt((3 * rx + ry) * (rx + 3 * ry)));
    const int count = std::clamp(static_cast<int>(std::ceil(perimeter / 3)), 32, 2048);
    std::vector<QPointF> corners;
    corners.reserve(static_cast<std::size_t>(count) + 1);
    for (int k = 0; k < count; ++k) {
        const double angle = 2 * std::numbers::pi * k / count;
        corners.emplace_back(c.x() + rx * std::cos(angle), c.y() + ry * std::sin(angle));
    }
    corners.push_back(corners.front());
    return corners;
}

// A label's layout: the glyphs of the canvas face and their pen positions from the left end of
// the baseline. Texts that need another face are drawn with QPainter::drawText instead.
struct TextLayout {
    bool oneFace = false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double width = 0;
};

TextLayout layoutText(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
    }
    layout.endLayout();
    TextLayout result;
    if (!line.isValid()) {
        result.oneFace = true;
        return result;
    }
    result.width = line.naturalTextWidth();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) {
        result.oneFace = true;
        return result;
    }
    const QRawFont face = QRawFont::fromFont(font);
    if (runs.size() != 1 || runs.front().rawFont().familyName() != face.familyName() ||
        runs.front().rawFont().styleName() != face.styleName()) {
        return result;
    }
    result.oneFace = true;
    result.glyphs = runs.front().glyphIndexes();
    result.positions = runs.front().positions();
    for (QPointF& position : result.positions) {
        position.ry() -= line.ascent();
    }
    return result;
}

// A piece of a full-size overlay (clip or frame), kept at its place in device pixels.
struct OverlayPiece {
    QPoint at;
    QImage image;
};

// The parts of a full-size overlay that can hold anything: the four corner squares and, for a
// band, the edge strips between them. The whole overlay when they would overlap.
std::vector<OverlayPiece> borderPieces(const QImage& overlay, int corner, int band) {
    const int w = overlay.width();
    const int h = overlay.height();
    if (w < 2 * corner || h < 2 * corner || w < 2 * band || h < 2 * band) {
        return {{QPoint(0, 0), overlay}};
    }
    std::vector<QRect> rects{{0, 0, corner, corner},
                             {w - corner, 0, corner, corner},
                             {0, h - corner, corner, corner},
                             {w - corner, h - corner, corner, corner}};
    if (band > 0) {
        rects.insert(rects.end(),
                     {QRect(corner, 0, w - 2 * corner, band), QRect(corner, h - band, w - 2 * corner, band),
                      QRect(0, corner, band, h - 2 * corner), QRect(w - band, corner, band, h - 2 * corner)});
    }
    std::vector<OverlayPiece> pieces;
    for (const QRect& rect : rects) {
        if (!rect.isEmpty()) {
            pieces.push_back({rect.topLeft(), overlay.copy(rect)});
        }
    }
    return pieces;
}

void drawPieces(QPainter& painter, const std::vector<OverlayPiece>& pieces, QPainter::CompositionMode mode) {
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(mode);
    for (const OverlayPiece& piece : pieces) {
        painter.drawImage(piece.at, piece.image);
    }
    painter.restore();
}

QPainterPath outsideRoundedRect(QSizeF size, double radius) {
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(0, 0), size));
    QPainterPath inside;
    inside.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return outside.subtracted(inside);
}

} // namespace

struct CanvasPainter::Caches {
    // Where the composed image lies: its device pixel size, the scale and the fraction of a
    // device pixel by which the drawing's origin is offset in it.
    QSize pixels;
    double ratio = 0;
    QPointF offset;
    // The static prefix, rendered.
    std::vector<CanvasPrimitive> prefix;
    QImage prefixImage;
    // The image each paint is composed in (the prefix, then the rest).
    QImage composed;
    // Clip corners (to clear) and the frame: the pieces of the border band that hold pixels.
    bool overlayValid = false;
    double overlayRadius = 0;
    std::vector<OverlayPiece> clipPieces;
    std::optional<CanvasRoundedFrame> frame;
    std::vector<OverlayPiece> framePieces;

    // Reused for each polygon blended into a kept image.
    PolygonCoverage polygon;

    // The canvas face at one size, made on the thread `fontThread`.
    std::uint64_t fontThread = 0;
    double fontSize = 0;
    std::optional<QFont> font;
    std::optional<QFontMetricsF> metrics;

    // Font engines are not shared between threads: a font another thread used is dropped.
    void adoptThread() {
        const std::uint64_t serial = currentThreadSerial();
        if (serial == fontThread) {
            return;
        }
        metrics.reset();
        font.reset();
        fontSize = 0;
        fontThread = serial;
    }

    void useFontSize(double size) {
        if (font && fontSize == size) {
            return;
        }
        font = AppFonts::font(AppFonts::face("JetBrainsMono-Medium"), size);
        metrics.emplace(*font);
        fontSize = size;
    }
};

namespace {

// What the canvas painters of one thread share, all plain data that holds no font engine: the dot
// coverage masks, and the glyph layouts of texts by font size, laid out by this thread's engines.
// It lives and dies with its thread; no other thread ever sees it.
struct ThreadKept {
    std::vector<DotMasks> dots;
    std::vector<std::pair<double, QHash<QString, TextLayout>>> layouts;

    QHash<QString, TextLayout>& layoutsAt(double size) {
        for (auto& [layoutSize, texts] : layouts) {
            if (layoutSize == size) {
                return texts;
            }
        }
        if (layouts.size() >= 4) {
            layouts.clear();
        }
        return layouts.emplace_back(size, QHash<QString, TextLayout>()).second;
    }
};

ThreadKept& threadKept() {
    thread_local ThreadKept kept;
    return kept;
}

// Draws primitives on one painter. With a raster image (an image of the painter's own, drawn on
// by `painter` under a translation and uniform scale) dots, strokes and plates are blended into it
// from their coverage and texts drawn from kept layouts; without one QPainter draws everything
// afresh.
class PrimitivePainter {
public:
    PrimitivePainter(QPainter& painter, CanvasPainter::Caches& caches, const RasterImage* raster)
        : painter_(painter), caches_(caches), raster_(raster), transform_(painter.combinedTransform()),
          ratio_(transform_.m11()) {}

    void operator()(const CanvasFill& fill) { painter_.fillRect(fill.rect, fill.color); }

    void operator()(const CanvasLines& lines) {
        if (raster_ != nullptr) {
            // Each line on its own, as QPainter strokes the lines of a path.
            const QRgb color = qPremultiply(lines.stroke.color.rgba());
            for (const auto& line : lines.lines) {
                const QLineF device = transform_.map(line);
                blendSegment(*raster_, device.p1(), device.p2(), lines.stroke.width * ratio_, color);
            }
            return;
        }
        painter_.setPen(penFor(lines.stroke));
        painter_.setBrush(Qt::NoBrush);
        if (lines.lines.size() == 1) {
            painter_.drawLine(lines.lines.front());
            return;
        }
        QPainterPath path;
        for (const auto& line : lines.lines) {
            path.moveTo(line.p1());
            path.lineTo(line.p2());
        }
        painter_.drawPath(path);
    }

    void operator()(const CanvasCircle& circle) {
        strokeEllipse(circleBox(circle.centre, circle.diameter), circle.stroke);
    }

    void operator()(const CanvasEllipse& ellipse) { strokeEllipse(ellipse.box, ellipse.stroke); }

    void operator()(const CanvasDot& dot) {
        if (raster_ != nullptr && dot.diameter * ratio_ <= maskedDotLimit) {
            blendDot(dot);
            return;
        }
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(dot.color);
        painter_.drawEllipse(circleBox(dot.centre, dot.diameter));
    }

    void operator()(const CanvasText& text) {
        caches_.useFontSize(text.size);
        painter_.setFont(*caches_.font);
        painter_.setPen(text.color);
        const QFontMetricsF& metrics = *caches_.metrics;
        const double baseline = text.centre.y() + (metrics.ascent() - metrics.descent()) / 2;
        if (raster_ == nullptr) {
            const double width = metrics.horizontalAdvance(text.text);
            painter_.drawText(QPointF(text.centre.x() - width / 2, baseline), text.text);
            return;
        }
        QHash<QString, TextLayout>& texts = threadKept().layoutsAt(text.size);
        auto it = texts.find(text.text);
        if (it == texts.end()) {
            if (texts.size() >= textLayoutLimit) {
                texts.clear();
            }
            it = texts.insert(text.text, layoutText(text.text, *caches_.font));
        }
        const QPointF origin(text.centre.x() - it->width / 2, baseline);
        if (!it->oneFace) {
            painter_.drawText(origin, text.text);
            return;
        }
        if (it->glyphs.isEmpty()) {
            return;
        }
        // Made for this paint from this thread's engine for the face.
        if (!face_) {
            face_ = QRawFont::fromFont(*caches_.font);
        }
        QGlyphRun run;
        run.setRawFont(*face_);
        run.setGlyphIndexes(it->glyphs);
        run.setPositions(it->positions);
        painter_.drawGlyphRun(origin, run);
    }

    void operator()(const CanvasPlate& plate) {
        if (raster_ != nullptr) {
            blendRoundedRect(*raster_, transform_.mapRect(plate.rect), plate.radius * ratio_,
                             qPremultiply(plate.color.rgba()));
            return;
        }
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(plate.color);
        painter_.drawRoundedRect(plate.rect, plate.radius, plate.radius);
    }

    void operator()(const CanvasRoundedFrame& frame) {
        if (raster_ != nullptr) {
            blendRoundedRectStroke(*raster_, transform_.mapRect(frame.rect), frame.radius * ratio_,
                                   frame.stroke.width * ratio_, qPremultiply(frame.stroke.color.rgba()));
            return;
        }
        painter_.setPen(penFor(frame.stroke));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRoundedRect(frame.rect, frame.radius, frame.radius);
    }

private:
    void strokeEllipse(const QRectF& box, const CanvasStroke& stroke) {
        const bool dashed =
            std::any_of(stroke.dashes.begin(), stroke.dashes.end(), [](double d) { return d > 0; }) &&
            std::all_of(stroke.dashes.begin(), stroke.dashes.end(), [](double d) { return d >= 0; });
        if (raster_ != nullptr) {
            if (!dashed) {
                const QRectF device = transform_.mapRect(box);
                if (device.width() == device.height()) {
                    blendRing(*raster_, device.center(), device.width() / 2, stroke.width * ratio_,
                              qPremultiply(stroke.color.rgba()));
                } else {
                    blendPolygon(ellipsePolygon(device), stroke);
                }
                return;
            }
            // The dashes lie apart: each is blended on its own.
            const QRgb color = qPremultiply(stroke.color.rgba());
            for (const auto& chord : dashChords(box, stroke.dashes)) {
                const QLineF device = transform_.map(chord);
                blendSegment(*raster_, device.p1(), device.p2(), stroke.width * ratio_, color);
            }
            return;
        }
        painter_.setPen(penFor(stroke));
        painter_.setBrush(Qt::NoBrush);
        if (!dashed) {
            painter_.drawEllipse(box);
            return;
        }
        painter_.drawLines(dashChords(box, stroke.dashes));
    }

    // A closed polygon's sides stroked as one shape, blended once.
    void blendPolygon(const std::vector<QPointF>& corners, const CanvasStroke& stroke) {
        if (corners.size() < 2) {
            return;
        }
        const double width = stroke.width * ratio_;
        double left = corners.front().x();
        double right = left;
        double top = corners.front().y();
        double bottom = top;
        for (const QPointF& corner : corners) {
            left = std::min(left, corner.x());
            right = std::max(right, corner.x());
            top = std::min(top, corner.y());
            bottom = std::max(bottom, corner.y());
        }
        const double margin = width / 2 + 1;
        PolygonCoverage& polygon = caches_.polygon;
        polygon.reset(QRectF(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin))
                          .toAlignedRect() &
                      raster_->rect());
        for (std::size_t k = 1; k < corners.size(); ++k) {
            polygon.addSegment(corners[k - 1], corners[k], width);
        }
        polygon.blend(*raster_, qPremultiply(stroke.color.rgba()));
    }

    void blendDot(const CanvasDot& dot) {
        const QPointF corner =
            transform_.map(QPointF(dot.centre.x() - dot.diameter / 2, dot.centre.y() - dot.diameter / 2));
        const double fx = std::floor(corner.x());
        const double fy = std::floor(corner.y());
        // A phase rounding up to a whole pixel moves to the next pixel at phase 0.
        const int phaseX = static_cast<int>(std::lround((corner.x() - fx) * dotPhases));
        const int phaseY = static_cast<int>(std::lround((corner.y() - fy) * dotPhases));
        const int diameterMilli = static_cast<int>(std::lround(dot.diameter * 1000));
        const int ratioMilli = static_cast<int>(std::lround(ratio_ * 1000));
        auto& sizes = threadKept().dots;
        auto set = std::find_if(sizes.begin(), sizes.end(), [&](const DotMasks& masks) {
            return masks.diameterMilli == diameterMilli && masks.ratioMilli == ratioMilli;
        });
        if (set == sizes.end()) {
            if (sizes.size() >= dotSizeLimit) {
                sizes.clear();
            }
            sizes.push_back(DotMasks{diameterMilli, ratioMilli});
            set = sizes.end() - 1;
        }
        const int px = phaseX % dotPhases;
        const int py = phaseY % dotPhases;
        DiscMask& mask = set->byPhase[static_cast<std::size_t>(py * dotPhases + px)];
        if (mask.empty()) {
            mask = discMask(dot.diameter * ratio_, double(px) / dotPhases, double(py) / dotPhases);
        }
        blendMask(*raster_, static_cast<int>(fx) + (phaseX == dotPhases ? 1 : 0),
                  static_cast<int>(fy) + (phaseY == dotPhases ? 1 : 0), mask, qPremultiply(dot.color.rgba()));
    }

    QPainter& painter_;
    CanvasPainter::Caches& caches_;
    const RasterImage* raster_;
    QTransform transform_;
    double ratio_;
    std::optional<QRawFont> face_;
};

} // namespace

CanvasPainter::CanvasPainter() : caches_(std::make_unique<Caches>()) {}
CanvasPainter::~CanvasPainter() = default;

void CanvasPainter::paint(QPainter& painter, const CanvasScene& scene) {
    caches_->adoptThread();
    const QTransform transform = painter.combinedTransform();
    // Composed (with what is kept) under a translation and uniform scale only, where the kept
    // device pixels map one to one.
    if (scene.staticCount > 0 && scene.staticCount <= scene.primitives.size() &&
        transform.type() <= QTransform::TxScale && transform.m11() == transform.m22() &&
        transform.m11() > 0) {
        paintComposed(painter, scene, transform.m11());
        return;
    }
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    PrimitivePainter direct(painter, *caches_, nullptr);
    bool clipped = false;
    const auto applyClip = [&] {
        if (clipped || scene.clipRadius <= 0) {
            return;
        }
        clipped = true;
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(outsideRoundedRect(scene.size, scene.clipRadius), Qt::transparent);
        painter.restore();
    };
    for (const auto& primitive : scene.primitives) {
        if (std::holds_alternative<CanvasRoundedFrame>(primitive)) {
            applyClip();
        }
        std::visit(direct, primitive);
    }
    applyClip();
    painter.restore();
}

void CanvasPainter::paintComposed(QPainter& target, const CanvasScene& scene, double ratio) {
    Caches& caches = *caches_;
    // The drawing's origin in device pixels: composed from the whole pixel below it, so that the
    // one blit lands on whole pixels and everything keeps its sub-pixel place.
    const QPointF origin = target.combinedTransform().map(QPointF(0, 0));
    const QPoint whole(static_cast<int>(std::floor(origin.x())), static_cast<int>(std::floor(origin.y())));
    const QPointF offset = origin - QPointF(whole);
    const QSize pixels = QRectF(offset, scene.size * ratio).toAlignedRect().size();
    if (pixels.isEmpty()) {
        return;
    }
    const QTransform compose(ratio, 0, 0, ratio, offset.x(), offset.y());
    const auto transparent = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    const auto begin = [&](QPainter& painter) {
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setTransform(compose);
    };

    const bool placed = caches.pixels == pixels && caches.ratio == ratio && caches.offset == offset;
    if (!placed) {
        caches.pixels = pixels;
        caches.ratio = ratio;
        caches.offset = offset;
        caches.prefixImage = QImage();
        caches.composed = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        caches.overlayValid = false;
    }
    const auto prefixEnd = scene.primitives.begin() + static_cast<std::ptrdiff_t>(scene.staticCount);
    if (caches.prefixImage.isNull() ||
        !std::equal(scene.primitives.begin(), prefixEnd, caches.prefix.begin(), caches.prefix.end())) {
        caches.prefix.assign(scene.primitives.begin(), prefixEnd);
        caches.prefixImage = transparent();
        const RasterImage raster = RasterImage::of(caches.prefixImage);
        QPainter prefixPainter(&caches.prefixImage);
        begin(prefixPainter);
        PrimitivePainter prefixPrimitives(prefixPainter, caches, &raster);
        for (const auto& primitive : caches.prefix) {
            std::visit(prefixPrimitives, primitive);
        }
    }
    std::memcpy(caches.composed.bits(), caches.prefixImage.constBits(),
                static_cast<std::size_t>(caches.prefixImage.sizeInBytes()));

    if (!caches.overlayValid || caches.overlayRadius != scene.clipRadius) {
        caches.overlayValid = true;
        caches.overlayRadius = scene.clipRadius;
        caches.clipPieces.clear();
        caches.frame.reset();
        caches.framePieces.clear();
        if (scene.clipRadius > 0) {
            QImage mask = transparent();
            QPainter maskPainter(&mask);
            begin(maskPainter);
            maskPainter.fillPath(outsideRoundedRect(scene.size, scene.clipRadius), Qt::black);
            maskPainter.end();
            // Outside the rounded rectangle there is nothing but the four corners.
            caches.clipPieces = borderPieces(
                mask, static_cast<int>(std::ceil((std::ceil(scene.clipRadius) + 1) * ratio)) + 1, 0);
        }
    }

    const RasterImage raster = RasterImage::of(caches.composed);
    QPainter painter(&caches.composed);
    begin(painter);
    PrimitivePainter primitives(painter, caches, &raster);
    bool clipped = false;
    const auto applyClip = [&] {
        if (!clipped) {
            clipped = true;
            drawPieces(painter, caches.clipPieces, QPainter::CompositionMode_DestinationOut);
        }
    };
    for (auto it = prefixEnd; it != scene.primitives.end(); ++it) {
        const auto* frame = std::get_if<CanvasRoundedFrame>(&*it);
        if (frame == nullptr) {
            std::visit(primitives, *it);
            continue;
        }
        applyClip();
        if (!caches.frame || !(*caches.frame == *frame)) {
            caches.frame = *frame;
            QImage overlay = transparent();
            const RasterImage overlayRaster = RasterImage::of(overlay);
            QPainter framePainter(&overlay);
            begin(framePainter);
            PrimitivePainter framePrimitives(framePainter, caches, &overlayRaster);
            framePrimitives(*frame);
            framePainter.end();
            const QRectF bounds(QPointF(0, 0), scene.size);
            const double reach = frame->stroke.width;
            const bool alongBorder =
                bounds.contains(frame->rect) && frame->rect.left() - bounds.left() <= reach &&
                frame->rect.top() - bounds.top() <= reach && bounds.right() - frame->rect.right() <= reach &&
                bounds.bottom() - frame->rect.bottom() <= reach;
            // A frame along the border: only its corners and edge strips hold pixels.
            caches.framePieces =
                alongBorder
                    ? borderPieces(overlay,
                                   static_cast<int>(std::ceil((std::ceil(frame->radius) + 2) * ratio)) + 1,
                                   static_cast<int>(std::ceil((std::ceil(reach) + 1) * ratio)) + 1)
                    : std::vector<OverlayPiece>{{QPoint(0, 0), overlay}};
        }
        drawPieces(painter, caches.framePieces, QPainter::CompositionMode_SourceOver);
    }
    applyClip();
    painter.end();

    // One blit, at the whole device pixel the composition started from.
    caches.composed.setDevicePixelRatio(ratio);
    target.drawImage((QPointF(whole) - origin) / ratio, caches.composed);
    caches.composed.setDevicePixelRatio(1);
}

void paintCanvasScene(QPainter& painter, const CanvasScene& scene) {
    CanvasPainter().paint(painter, scene);
}

} // namespace skelda
