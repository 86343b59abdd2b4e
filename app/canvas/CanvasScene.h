#pragma once

// A drawing as a list of primitives, computed by pure functions (track canvas, instrument grid,
// orbital signature) and painted in list order by one painter. Tests check the geometry on the
// list; the items only paint it.

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

class QPainter;

namespace skelda {

// Dashes in points (on, off, ...); empty means solid. Caps are flat, joins miter (limit 10).
struct CanvasStroke {
    QColor color;
    double width = 1;
    std::vector<double> dashes;
    bool operator==(const CanvasStroke&) const = default;
};

// A filled rectangle.
struct CanvasFill {
    QRectF rect;
    QColor color;
    bool operator==(const CanvasFill&) const = default;
};

// Several straight lines stroked as one path.
struct CanvasLines {
    std::vector<QLineF> lines;
    CanvasStroke stroke;
    bool operator==(const CanvasLines&) const = default;
};

// A stroked circle.
struct CanvasCircle {
    QPointF centre;
    double diameter = 0;
    CanvasStroke stroke;
    bool operator==(const CanvasCircle&) const = default;
};

// A filled circle.
struct CanvasDot {
    QPointF centre;
    double diameter = 0;
    QColor color;
    bool operator==(const CanvasDot&) const = default;
};

// A stroked ellipse inscribed in a box.
struct CanvasEllipse {
    QRectF box;
    CanvasStroke stroke;
    bool operator==(const CanvasEllipse&) const = default;
};

// A single line of text in JetBrainsMono-Medium, placed by the centre of its box.
struct CanvasText {
    QString text;
    QPointF centre;
    double size = 9;
    QColor color;
    bool operator==(const CanvasText&) const = default;
};

// A filled rounded rectangle: the plate a caption or label sits on, so nothing behind crosses it.
struct CanvasPlate {
    QRectF rect;
    double radius = 0;
    QColor color;
    bool operator==(const CanvasPlate&) const = default;
};

// A stroked rounded rectangle (the frame drawn on top of a clipped drawing).
struct CanvasRoundedFrame {
    QRectF rect;
    double radius = 0;
    CanvasStroke stroke;
    bool operator==(const CanvasRoundedFrame&) const = default;
};

using CanvasPrimitive = std::variant<CanvasFill, CanvasLines, CanvasCircle, CanvasDot, CanvasEllipse,
                                     CanvasText, CanvasPlate, CanvasRoundedFrame>;

struct CanvasScene {
    QSizeF size;
    // Corner radius of the rounded clip of the whole drawing; 0 means no clip.
    double clipRadius = 0;
    // How many leading primitives depend on nothing but the size (and the drawing's mode): the
    // painter may keep them rendered between paints.
    std::size_t staticCount = 0;
    std::vector<CanvasPrimitive> primitives;
    bool operator==(const CanvasScene&) const = default;
};

// Paints scenes anti-aliased from the painter's origin, in list order, on the calling thread: the
// thread that owns the painted item. Qt's font engines belong to the thread that made them, so text
// is laid out by the painting thread's engines, and layouts are kept only while that thread paints.
// The rounded clip is applied before the first frame (or at the end) by clearing the device outside
// the rounded rectangle, so the device must have an alpha channel and start transparent. A scene
// with a static prefix under a translation and uniform scale is composed in an image of the
// painter's own and drawn in one blit; the painter keeps what does not change between paints (the
// rendered prefix, the clip corners and the frame's border band, dot coverage masks, text layouts).
// The picture is the same as painting every primitive afresh, with dots placed to within 1/16
// device pixel.
class CanvasPainter {
public:
    CanvasPainter();
    ~CanvasPainter();
    CanvasPainter(const CanvasPainter&) = delete;
    CanvasPainter& operator=(const CanvasPainter&) = delete;

    void paint(QPainter& painter, const CanvasScene& scene);

    struct Caches; // defined beside the painting code

private:
    void paintComposed(QPainter& painter, const CanvasScene& scene, double ratio);

    std::unique_ptr<Caches> caches_;
};

// One paint with fresh caches.
void paintCanvasScene(QPainter& painter, const CanvasScene& scene);

} // namespace skelda
