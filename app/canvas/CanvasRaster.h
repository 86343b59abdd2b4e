#pragma once

// Anti-aliased coverage of the canvas's simple shapes (discs, thin straight strokes, rounded
// rectangles), computed here and blended straight into an ARGB32 premultiplied image the canvas
// painter owns. Off the thread pool: QPainter hands every batch of more than 95 spans to Qt's
// global pool and waits for it, and on the item's own thread those hand-offs cost more than the
// pixels of shapes this small and this many. All coordinates are device pixels.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <cstdint>
#include <vector>

namespace skelda {

// The pixels of an ARGB32 premultiplied image, written to directly.
struct RasterImage {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;

    // The image must not be shared while this is in use (its pixels are not detached again).
    static RasterImage of(QImage& image);
    QRect rect() const { return {0, 0, width, height}; }
};

// How much of each pixel a disc covers (0 to 255), for a disc whose box's top-left corner lies at
// (phaseX, phaseY) in [0, 1) within pixel (0, 0). Exact across each pixel row, integrated over 16
// columns a pixel: the sum is the disc's area to within a fraction of a pixel. Only the pixels the
// disc reaches are kept: the rectangle `x, y, width, height`.
struct DiscMask {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
    bool empty() const { return coverage.empty(); }
};
DiscMask discMask(double diameter, double phaseX, double phaseY);

// Source-over of a premultiplied colour through a disc mask made for a box whose top-left corner
// lies in pixel (left, top).
void blendMask(const RasterImage& image, int left, int top, const DiscMask& mask, QRgb premultiplied);

// Source-over of a premultiplied colour through a straight stroke from a to b of the given width,
// flat ends. A pixel's coverage is the overlap of its unit footprint with the stroke across it
// times that along it: exact for strokes along the axes; at other angles a stroke lays down its
// length times its width to within a few per cent.
void blendSegment(const RasterImage& image, QPointF a, QPointF b, double width, QRgb premultiplied);

// Source-over of a premultiplied colour through a filled rectangle with circular corners of
// `radius`: exact along the straight edges; at the arcs anti-aliased over a pixel's width, from
// the distance of the pixel's centre.
void blendRoundedRect(const RasterImage& image, const QRectF& rect, double radius, QRgb premultiplied);

// Source-over of a premultiplied colour through a circle's stroke of the given width: a pixel's
// coverage is the overlap of its unit footprint, taken across the ring, with the stroke.
void blendRing(const RasterImage& image, QPointF centre, double radius, double width, QRgb premultiplied);

// Source-over of a premultiplied colour through the stroke of a rectangle with circular corners,
// centred on its outline: the outer shape's coverage less the inner's, each as blendRoundedRect
// takes it.
void blendRoundedRectStroke(const RasterImage& image, const QRectF& rect, double radius, double width,
                            QRgb premultiplied);

// The coverage of one stroked polygon (sides as segments above, their ends squared off by half the
// width), blended once: where sides meet a pixel keeps the larger coverage, so they join without
// a notch or a doubled corner.
class PolygonCoverage {
public:
    // Starts a polygon within `bounds` (clipped to the image it will be blended into).
    void reset(const QRect& bounds);
    void addSegment(QPointF a, QPointF b, double width);
    void blend(const RasterImage& image, QRgb premultiplied) const;
    // Coverage of one pixel, 0 to 255 (0 outside the bounds); for tests.
    int at(int x, int y) const;

private:
    QRect bounds_;
    std::vector<std::uint8_t> values_;
    // The touched span of each row (first > last: none).
    std::vector<int> first_;
    std::vector<int> last_;
};

} // namespace skelda
