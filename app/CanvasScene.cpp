/*
 * Paints a CanvasScene by visiting its primitives in list order, so a later one covers an earlier
 * one. One ScenePainter serves the whole scene and carries two things from primitive to primitive:
 * the current font with its metrics, and whether the area outside the rounded corners has been
 * cleared. That clearing happens before the first rounded frame, or after the last primitive when
 * the scene has no such frame.
 */
#include "app/CanvasScene.h"

#include "app/AppFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <optional>

namespace skelda {
namespace {

QPen penFor(const CanvasStroke& stroke) {
    QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!stroke.dashes.empty()) {
        // QPen dash entries are in units of the pen width.
        QList<qreal> pattern;
        pattern.reserve(static_cast<qsizetype>(stroke.dashes.size()));
        for (double length : stroke.dashes) {
            // With a stroke width of 2, a dash of 6 becomes the entry 3, which Qt scales back to
            // 6. A dashed stroke therefore needs a width other than zero.
            pattern.append(length / stroke.width);
        }
        pen.setDashPattern(pattern);
        pen.setDashOffset(0);
    }
    return pen;
}

QRectF circleBox(QPointF centre, double diameter) {
    return {centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter};
}

class ScenePainter {
public:
    ScenePainter(QPainter& painter, const CanvasScene& scene) : painter_(painter), scene_(scene) {}

    void operator()(const CanvasFill& fill) { painter_.fillRect(fill.rect, fill.color); }

    void operator()(const CanvasLines& lines) {
        painter_.setPen(penFor(lines.stroke));
        painter_.setBrush(Qt::NoBrush);
        QPainterPath path;
        for (const auto& line : lines.lines) {
            path.moveTo(line.p1());
            path.lineTo(line.p2());
        }
        painter_.drawPath(path);
    }

    void operator()(const CanvasCircle& circle) {
        painter_.setPen(penFor(circle.stroke));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawEllipse(circleBox(circle.centre, circle.diameter));
    }

    void operator()(const CanvasDot& dot) {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(dot.color);
        painter_.drawEllipse(circleBox(dot.centre, dot.diameter));
    }

    void operator()(const CanvasEllipse& ellipse) {
        painter_.setPen(penFor(ellipse.stroke));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawEllipse(ellipse.box);
    }

    void operator()(const CanvasText& text) {
        // The font is looked up again only when the size changes. It stays set on the painter
        // between texts because no other primitive sets one.
        if (!font_ || fontSize_ != text.size) {
            font_ = AppFonts::font(AppFonts::face("JetBrainsMono-Medium"), text.size);
            metrics_.emplace(*font_);
            fontSize_ = text.size;
            painter_.setFont(*font_);
        }
        const double width = metrics_->horizontalAdvance(text.text);
        // Centres the band from ascent to descent on the point: with ascent 15, descent 5 and
        // centre 100 the baseline is 105, and the text reaches from 90 to 110.
        const double baseline = text.centre.y() + (metrics_->ascent() - metrics_->descent()) / 2;
        painter_.setPen(text.color);
        painter_.drawText(QPointF(text.centre.x() - width / 2, baseline), text.text);
    }

    void operator()(const CanvasRoundedFrame& frame) {
        // The corners go before the stroke: a frame on the clip's edge has half its stroke outside
        // it, which a later clearing would erase.
        applyClip();
        painter_.setPen(penFor(frame.stroke));
        painter_.setBrush(Qt::NoBrush);
        // Centre the stroke on the shape's edge the way the clip sees it.
        painter_.drawRoundedRect(frame.rect, frame.radius, frame.radius);
    }

    // Clears everything outside the rounded rectangle once, before the frames on top of it.
    void applyClip() {
        if (clipped_ || scene_.clipRadius <= 0) {
            return;
        }
        clipped_ = true;
        const QRectF bounds(QPointF(0, 0), scene_.size);
        QPainterPath outside;
        outside.addRect(bounds);
        QPainterPath inside;
        inside.addRoundedRect(bounds, scene_.clipRadius, scene_.clipRadius);
        outside = outside.subtracted(inside);
        painter_.save();
        // Clear mode empties the pixels whatever the colour, while transparent paint in the
        // default mode would change nothing. The restore keeps the frames that follow out of this
        // mode.
        painter_.setCompositionMode(QPainter::CompositionMode_Clear);
        painter_.fillPath(outside, Qt::transparent);
        painter_.restore();
    }

private:
    QPainter& painter_;
    const CanvasScene& scene_;
    bool clipped_ = false;
    std::optional<QFont> font_;
    std::optional<QFontMetricsF> metrics_;
    double fontSize_ = 0;
};

} // namespace

void paintCanvasScene(QPainter& painter, const CanvasScene& scene) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    ScenePainter scenePainter(painter, scene);
    for (const auto& primitive : scene.primitives) {
        std::visit(scenePainter, primitive);
    }
    scenePainter.applyClip();
    painter.restore();
}

} // namespace skelda
