#include "app/canvas/CanvasScene.h"

#include "app/style/AppFonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSemaphore>
#include <QStaticText>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace skelda {
namespace {

// Dots up to this diameter are blitted from small pre-rendered images.
constexpr double spriteDiameterLimit = 4;
// Sub-pixel phases per device pixel of those images.
constexpr int spritePhases = 8;
constexpr qsizetype textCacheLimit = 512;

QPen penFor(const CanvasStroke& stroke) {
    QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QRectF circleBox(QPointF centre, double diameter) {
    return {centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter};
}

// The dashes of a dashed stroke along an ellipse, each as the straight chord between its two
// ends. The ends lie exactly where the dash pattern (phase 0 at the rightmost point, running with
// increasing angle, clockwise on screen) puts them along the ellipse's length; a chord departs
// from the arc by at most length² / 8r (0.22 point for a 4-point dash on the smallest, 9-point
// ring). Stroked with flat caps this is several times faster than the general dasher on curves.
QList<QLineF> dashChords(const QRectF& box, const std::vector<double>& dashes) {
    const QPointF c = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    const auto pointAt = [&](double angle) {
        return QPointF(c.x() + rx * std::cos(angle), c.y() + ry * std::sin(angle));
    };
    const double perimeter = std::numbers::pi * (3 * (rx + ry) - std::sqrt((3 * rx + ry) * (rx + 3 * ry)));
    const int segments = std::clamp(static_cast<int>(std::ceil(perimeter / 0.5)), 64, 4096);
    const double step = 2 * std::numbers::pi / segments;

    QList<QLineF> chords;
    std::size_t dash = 0;
    double left = dashes[0];
    bool on = true;
    QPointF dashStart = pointAt(0);
    QPointF previous = dashStart;
    for (int k = 1; k <= segments; ++k) {
        const double a0 = (k - 1) * step;
        const QPointF next = pointAt(k * step);
        const double length = std::hypot(next.x() - previous.x(), next.y() - previous.y());
        double used = 0;
        while (length - used >= left) {
            used += left;
            const QPointF boundary = pointAt(a0 + step * (length > 0 ? used / length : 1));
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

struct SpriteKey {
    int diameterMilli;
    QRgb color;
    int phaseX;
    int phaseY;
    int ratioMilli;
    bool operator==(const SpriteKey&) const = default;
};

size_t qHash(const SpriteKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.diameterMilli, key.color, key.phaseX, key.phaseY, key.ratioMilli);
}

} // namespace

struct CanvasPainter::Caches {
    // The static prefix, rendered.
    std::vector<CanvasPrimitive> prefix;
    QSizeF prefixSize;
    double prefixRatio = 0;
    QImage prefixImage;
    // Clip corners (to clear) and the frame, rendered for one size.
    QSizeF overlaySize;
    double overlayRatio = 0;
    double overlayRadius = 0;
    QImage clipMask;
    std::optional<CanvasRoundedFrame> frame;
    QImage frameImage;

    QHash<SpriteKey, QImage> sprites;
    QHash<QString, QStaticText> texts;
    double fontSize = 0;
    std::optional<QFont> font;
    std::optional<QFontMetricsF> metrics;
};

namespace {

// Draws primitives on one painter; `caches` is null for a device that must be drawn directly.
class PrimitivePainter {
public:
    PrimitivePainter(QPainter& painter, CanvasPainter::Caches& caches, bool cached)
        : painter_(painter), caches_(caches), cached_(cached), transform_(painter.combinedTransform()),
          inverse_(transform_.inverted()) {}

    void operator()(const CanvasFill& fill) { painter_.fillRect(fill.rect, fill.color); }

    void operator()(const CanvasLines& lines) {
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
        if (cached_ && dot.diameter <= spriteDiameterLimit) {
            blitDot(dot);
            return;
        }
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(dot.color);
        painter_.drawEllipse(circleBox(dot.centre, dot.diameter));
    }

    void operator()(const CanvasText& text) {
        if (!caches_.font || caches_.fontSize != text.size) {
            caches_.font = AppFonts::font(AppFonts::face("JetBrainsMono-Medium"), text.size);
            caches_.metrics.emplace(*caches_.font);
            caches_.fontSize = text.size;
            caches_.texts.clear();
        }
        painter_.setFont(*caches_.font);
        painter_.setPen(text.color);
        const QFontMetricsF& metrics = *caches_.metrics;
        const double baseline = text.centre.y() + (metrics.ascent() - metrics.descent()) / 2;
        if (!cached_) {
            const double width = metrics.horizontalAdvance(text.text);
            painter_.drawText(QPointF(text.centre.x() - width / 2, baseline), text.text);
            return;
        }
        auto it = caches_.texts.find(text.text);
        if (it == caches_.texts.end()) {
            if (caches_.texts.size() >= textCacheLimit) {
                caches_.texts.clear();
            }
            QStaticText layout(text.text);
            layout.setTextFormat(Qt::PlainText);
            layout.setPerformanceHint(QStaticText::AggressiveCaching);
            layout.prepare(transform_, *caches_.font);
            it = caches_.texts.insert(text.text, layout);
        }
        const double width = it->size().width();
        painter_.drawStaticText(QPointF(text.centre.x() - width / 2, baseline - metrics.ascent()), *it);
    }

    void operator()(const CanvasPlate& plate) {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(plate.color);
        painter_.drawRoundedRect(plate.rect, plate.radius, plate.radius);
    }

    void operator()(const CanvasRoundedFrame& frame) {
        painter_.setPen(penFor(frame.stroke));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRoundedRect(frame.rect, frame.radius, frame.radius);
    }

private:
    void strokeEllipse(const QRectF& box, const CanvasStroke& stroke) {
        const bool dashed =
            std::any_of(stroke.dashes.begin(), stroke.dashes.end(), [](double d) { return d > 0; }) &&
            std::all_of(stroke.dashes.begin(), stroke.dashes.end(), [](double d) { return d >= 0; });
        if (!dashed) {
            painter_.setPen(penFor(stroke));
            painter_.setBrush(Qt::NoBrush);
            painter_.drawEllipse(box);
            return;
        }
        painter_.setPen(penFor(stroke));
        painter_.drawLines(dashChords(box, stroke.dashes));
    }

    void blitDot(const CanvasDot& dot) {
        const double ratio = transform_.m11();
        const QPointF corner =
            transform_.map(QPointF(dot.centre.x() - dot.diameter / 2, dot.centre.y() - dot.diameter / 2));
        const double fx = std::floor(corner.x());
        const double fy = std::floor(corner.y());
        const int phaseX =
            std::min(spritePhases - 1, static_cast<int>(std::lround((corner.x() - fx) * spritePhases)));
        const int phaseY =
            std::min(spritePhases - 1, static_cast<int>(std::lround((corner.y() - fy) * spritePhases)));
        // A phase rounding up to a whole pixel moves to the next pixel at phase 0.
        const double carryX = std::lround((corner.x() - fx) * spritePhases) == spritePhases ? 1 : 0;
        const double carryY = std::lround((corner.y() - fy) * spritePhases) == spritePhases ? 1 : 0;
        const SpriteKey key{static_cast<int>(std::lround(dot.diameter * 1000)), dot.color.rgba(),
                            carryX > 0 ? 0 : phaseX, carryY > 0 ? 0 : phaseY,
                            static_cast<int>(std::lround(ratio * 1000))};
        auto it = caches_.sprites.find(key);
        if (it == caches_.sprites.end()) {
            const double side = dot.diameter * ratio;
            const int pixels = static_cast<int>(std::ceil(side)) + 2;
            QImage sprite(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            sprite.fill(Qt::transparent);
            QPainter spritePainter(&sprite);
            spritePainter.setRenderHint(QPainter::Antialiasing);
            spritePainter.setPen(Qt::NoPen);
            spritePainter.setBrush(dot.color);
            spritePainter.drawEllipse(
                QRectF(double(key.phaseX) / spritePhases, double(key.phaseY) / spritePhases, side, side));
            spritePainter.end();
            sprite.setDevicePixelRatio(ratio);
            it = caches_.sprites.insert(key, sprite);
        }
        // Blit at a whole device pixel: back to logical coordinates for an image of this ratio.
        painter_.drawImage(inverse_.map(QPointF(fx + carryX, fy + carryY)), *it);
    }

    QPainter& painter_;
    CanvasPainter::Caches& caches_;
    bool cached_;
    QTransform transform_;
    QTransform inverse_;
};

// Draws the parts of a full-size overlay that can hold anything: the four corner squares and
// the edge strips of a frame along the drawing's border.
void drawBorderBand(QPainter& painter, const QImage& overlay, QSizeF size, double corner, double band) {
    const double w = size.width();
    const double h = size.height();
    const double ratio = overlay.devicePixelRatio();
    const auto blit = [&](const QRectF& rect) {
        const QRectF clipped = rect.intersected(QRectF(QPointF(0, 0), size));
        if (!clipped.isEmpty()) {
            painter.drawImage(clipped, overlay, QRectF(clipped.topLeft() * ratio, clipped.size() * ratio));
        }
    };
    blit(QRectF(0, 0, corner, corner));
    blit(QRectF(w - corner, 0, corner, corner));
    blit(QRectF(0, h - corner, corner, corner));
    blit(QRectF(w - corner, h - corner, corner, corner));
    if (band > 0) {
        blit(QRectF(corner, 0, w - 2 * corner, band));
        blit(QRectF(corner, h - band, w - 2 * corner, band));
        blit(QRectF(0, corner, band, h - 2 * corner));
        blit(QRectF(w - band, corner, band, h - 2 * corner));
    }
}

QImage transparentImage(QSizeF size, double ratio) {
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QPainterPath outsideRoundedRect(QSizeF size, double radius) {
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(0, 0), size));
    QPainterPath inside;
    inside.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return outside.subtracted(inside);
}

} // namespace

CanvasPainter::CanvasPainter() : caches_(std::make_unique<Caches>()) {}
CanvasPainter::~CanvasPainter() = default;

void CanvasPainter::paint(QPainter& painter, const CanvasScene& scene) {
    // Qt 6.4's raster engine hands every batch of more than 95 spans to QThreadPool's global pool
    // and waits for it, unless it already runs on a thread of that pool. For a drawing this size
    // the hand-offs cost more than the pixels (several per shape), so the whole paint runs as one
    // job on that pool while this thread waits: one hand-off per paint. The painter is used by
    // one thread at a time throughout.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool != nullptr && !pool->contains(QThread::currentThread())) {
        QSemaphore done;
        pool->start([&] {
            paintHere(painter, scene);
            done.release();
        });
        done.acquire();
        return;
    }
    paintHere(painter, scene);
}

void CanvasPainter::paintHere(QPainter& painter, const CanvasScene& scene) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QTransform transform = painter.combinedTransform();
    // Caches hold device pixels: usable under translation and uniform scaling only.
    const bool cached =
        transform.type() <= QTransform::TxScale && transform.m11() == transform.m22() && transform.m11() > 0;
    const double ratio = cached ? transform.m11() : 1;
    Caches& caches = *caches_;
    PrimitivePainter direct(painter, caches, cached);

    std::size_t first = 0;
    if (cached && scene.staticCount > 0 && scene.staticCount <= scene.primitives.size()) {
        const auto prefixEnd = scene.primitives.begin() + static_cast<std::ptrdiff_t>(scene.staticCount);
        if (caches.prefixImage.isNull() || caches.prefixSize != scene.size || caches.prefixRatio != ratio ||
            !std::equal(scene.primitives.begin(), prefixEnd, caches.prefix.begin(), caches.prefix.end())) {
            caches.prefix.assign(scene.primitives.begin(), prefixEnd);
            caches.prefixSize = scene.size;
            caches.prefixRatio = ratio;
            caches.prefixImage = transparentImage(scene.size, ratio);
            QPainter prefixPainter(&caches.prefixImage);
            prefixPainter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            PrimitivePainter prefixPrimitives(prefixPainter, caches, false);
            for (const auto& primitive : caches.prefix) {
                std::visit(prefixPrimitives, primitive);
            }
        }
        painter.drawImage(QPointF(0, 0), caches.prefixImage);
        first = scene.staticCount;
    }

    bool clipped = false;
    const auto applyClip = [&] {
        if (clipped || scene.clipRadius <= 0) {
            return;
        }
        clipped = true;
        painter.save();
        if (!cached) {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillPath(outsideRoundedRect(scene.size, scene.clipRadius), Qt::transparent);
            painter.restore();
            return;
        }
        if (caches.clipMask.isNull() || caches.overlaySize != scene.size || caches.overlayRatio != ratio ||
            caches.overlayRadius != scene.clipRadius) {
            caches.overlaySize = scene.size;
            caches.overlayRatio = ratio;
            caches.overlayRadius = scene.clipRadius;
            caches.clipMask = transparentImage(scene.size, ratio);
            QPainter maskPainter(&caches.clipMask);
            maskPainter.setRenderHint(QPainter::Antialiasing);
            maskPainter.fillPath(outsideRoundedRect(scene.size, scene.clipRadius), Qt::black);
            caches.frame.reset();
        }
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Outside the rounded rectangle there is nothing but the four corners.
        drawBorderBand(painter, caches.clipMask, scene.size, std::ceil(scene.clipRadius) + 1, 0);
        painter.restore();
    };

    for (std::size_t index = first; index < scene.primitives.size(); ++index) {
        const auto& primitive = scene.primitives[index];
        if (const auto* frame = std::get_if<CanvasRoundedFrame>(&primitive)) {
            applyClip();
            if (cached && caches.overlaySize == scene.size && caches.overlayRatio == ratio) {
                if (!caches.frame || !(*caches.frame == *frame)) {
                    caches.frame = *frame;
                    caches.frameImage = transparentImage(scene.size, ratio);
                    QPainter framePainter(&caches.frameImage);
                    framePainter.setRenderHint(QPainter::Antialiasing);
                    PrimitivePainter framePrimitives(framePainter, caches, false);
                    framePrimitives(*frame);
                }
                const QRectF bounds(QPointF(0, 0), scene.size);
                if (bounds.contains(frame->rect) &&
                    frame->rect.left() - bounds.left() <= frame->stroke.width &&
                    frame->rect.top() - bounds.top() <= frame->stroke.width &&
                    bounds.right() - frame->rect.right() <= frame->stroke.width &&
                    bounds.bottom() - frame->rect.bottom() <= frame->stroke.width) {
                    // A frame along the border: only its corners and edge strips hold pixels.
                    drawBorderBand(painter, caches.frameImage, scene.size, std::ceil(frame->radius) + 2,
                                   std::ceil(frame->stroke.width) + 1);
                } else {
                    painter.drawImage(QPointF(0, 0), caches.frameImage);
                }
                continue;
            }
        }
        std::visit(direct, primitive);
    }
    applyClip();
    painter.restore();
}

void paintCanvasScene(QPainter& painter, const CanvasScene& scene) {
    CanvasPainter().paint(painter, scene);
}

} // namespace skelda
