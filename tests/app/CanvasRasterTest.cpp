#include "app/canvas/CanvasRaster.h"

#include <QColor>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>

namespace skelda {
namespace {

// Blends white into a transparent image and reads back each pixel's coverage as its alpha.
class Ink {
public:
    Ink() : image_(64, 48, QImage::Format_ARGB32_Premultiplied) { image_.fill(Qt::transparent); }
    RasterImage raster() { return RasterImage::of(image_); }
    int at(int x, int y) const { return qAlpha(image_.pixel(x, y)); }
    // Everything laid down, in pixels.
    double total() const {
        double sum = 0;
        for (int y = 0; y < image_.height(); ++y) {
            for (int x = 0; x < image_.width(); ++x) {
                sum += at(x, y) / 255.0;
            }
        }
        return sum;
    }

private:
    QImage image_;
};

constexpr QRgb white = 0xffffffffU;

TEST(CanvasRasterTest, DiscMasksCoverTheDiscsAreaWhereverTheDiscSits) {
    struct Case {
        double diameter, phaseX, phaseY;
    };
    for (const Case c :
         {Case{2.1, 0, 0}, Case{3.2, 0.375, 0.875}, Case{6, 0.5, 0.125}, Case{22, 0.75, 0.25}}) {
        SCOPED_TRACE(c.diameter);
        const DiscMask mask = discMask(c.diameter, c.phaseX, c.phaseY);
        Ink ink;
        blendMask(ink.raster(), 10, 10, mask, white);
        EXPECT_NEAR(ink.total(), std::numbers::pi * c.diameter * c.diameter / 4, 0.5);
        // The pixel under the disc's centre is covered (wholly once the disc spans it).
        const int cx = 10 + static_cast<int>(std::floor(c.phaseX + c.diameter / 2));
        const int cy = 10 + static_cast<int>(std::floor(c.phaseY + c.diameter / 2));
        if (c.diameter >= 3) {
            EXPECT_EQ(ink.at(cx, cy), 255);
        }
        // Nothing beyond the disc's box.
        EXPECT_EQ(ink.at(10 + static_cast<int>(std::ceil(c.phaseX + c.diameter)) + 1, cy), 0);
        EXPECT_EQ(ink.at(9, cy), 0);
    }
}

TEST(CanvasRasterTest, SegmentsAreExactAlongTheAxesAndLayDownLengthTimesWidthAtOtherAngles) {
    {
        // Half a pixel wide at x = 24: a quarter of each neighbouring column, ends flat at 2 and 40.
        Ink ink;
        blendSegment(ink.raster(), QPointF(24, 2), QPointF(24, 40), 0.5, white);
        EXPECT_EQ(ink.at(23, 20), 64);
        EXPECT_EQ(ink.at(24, 20), 64);
        EXPECT_EQ(ink.at(22, 20), 0);
        EXPECT_EQ(ink.at(24, 1), 0);
        EXPECT_EQ(ink.at(24, 2), 64);
        EXPECT_EQ(ink.at(24, 39), 64);
        EXPECT_EQ(ink.at(24, 40), 0);
    }
    {
        // One pixel wide along a pixel row, ends half way into pixels.
        Ink ink;
        blendSegment(ink.raster(), QPointF(10.5, 7.5), QPointF(30.5, 7.5), 1, white);
        EXPECT_EQ(ink.at(20, 7), 255);
        EXPECT_EQ(ink.at(20, 6), 0);
        EXPECT_EQ(ink.at(10, 7), 128);
        EXPECT_EQ(ink.at(30, 7), 128);
        EXPECT_NEAR(ink.total(), 20, 0.05);
    }
    for (const double angle : {0.3, std::numbers::pi / 4, 1.2}) {
        SCOPED_TRACE(angle);
        // Averaged over places within a pixel, as the pixel grid meets a slanted stroke anew
        // wherever it lies.
        double total = 0;
        for (const QPointF from :
             {QPointF(12.1, 8.1), QPointF(12.35, 8.6), QPointF(12.6, 8.35), QPointF(12.85, 8.85)}) {
            Ink ink;
            blendSegment(ink.raster(), from, from + 30 * QPointF(std::cos(angle), std::sin(angle)), 1.2,
                         white);
            total += ink.total() / 4;
        }
        EXPECT_NEAR(total, 30 * 1.2, 30 * 1.2 * 0.04);
    }
}

TEST(CanvasRasterTest, RoundedRectsAreExactAtTheirStraightEdgesAndClearBeyondTheirCorners) {
    Ink ink;
    const QRectF rect(10.25, 5.5, 30, 12);
    blendRoundedRect(ink.raster(), rect, 3, white);
    EXPECT_EQ(ink.at(10, 11), 191);
    EXPECT_EQ(ink.at(25, 5), 128);
    EXPECT_EQ(ink.at(25, 11), 255);
    EXPECT_EQ(ink.at(40, 11), 64);
    // The very corner pixel lies outside the arc; the whole shape has the rounded area.
    EXPECT_EQ(ink.at(10, 5), 0);
    EXPECT_NEAR(ink.total(), 30 * 12 - (4 - std::numbers::pi) * 9, 1.0);
}

TEST(CanvasRasterTest, RingsAndRoundedOutlinesLayDownTheirLengthTimesTheirWidth) {
    for (const double width : {0.8, 1.0, 2.0}) {
        SCOPED_TRACE(width);
        Ink ring;
        blendRing(ring.raster(), QPointF(31.3, 23.6), 15, width, white);
        EXPECT_NEAR(ring.total(), 2 * std::numbers::pi * 15 * width,
                    2 * std::numbers::pi * 15 * width * 0.02);
        EXPECT_EQ(ring.at(31, 23), 0);
        // A rounded outline along pixel boundaries: its straight sides are exact.
        Ink outline;
        const QRectF rect(4.5, 3.5, 40, 30);
        blendRoundedRectStroke(outline.raster(), rect, 6, width, white);
        const double perimeter = 2 * (40 + 30) - 8 * 6 + 2 * std::numbers::pi * 6;
        EXPECT_NEAR(outline.total(), perimeter * width, perimeter * width * 0.02);
        EXPECT_EQ(outline.at(24, 20), 0);
        EXPECT_EQ(outline.at(4, 3), 0);
    }
    Ink outline;
    blendRoundedRectStroke(outline.raster(), QRectF(4.5, 3.5, 40, 30), 6, 1, white);
    EXPECT_EQ(outline.at(24, 3), 255);
    EXPECT_EQ(outline.at(4, 18), 255);
    EXPECT_EQ(outline.at(24, 4), 0);
    EXPECT_EQ(outline.at(44, 18), 255);
}

TEST(CanvasRasterTest, APolygonsSidesJoinWithoutANotchOrADoubledCorner) {
    // A square's outline, one pixel wide along pixel rows and columns; its top side in two pieces
    // meeting at a pixel's centre.
    const QPointF corners[] = {{10.5, 10.5}, {20.5, 10.5}, {30.5, 10.5},
                               {30.5, 30.5}, {10.5, 30.5}, {10.5, 10.5}};
    PolygonCoverage polygon;
    polygon.reset(QRect(0, 0, 64, 48));
    for (std::size_t k = 1; k < std::size(corners); ++k) {
        polygon.addSegment(corners[k - 1], corners[k], 1);
    }
    for (const QPoint pixel : {QPoint(15, 10), QPoint(20, 10), QPoint(10, 10), QPoint(30, 30)}) {
        EXPECT_EQ(polygon.at(pixel.x(), pixel.y()), 255) << pixel.x() << "," << pixel.y();
    }
    EXPECT_EQ(polygon.at(20, 20), 0);
    EXPECT_EQ(polygon.at(20, 9), 0);
    Ink ink;
    polygon.blend(ink.raster(), 0x80808080U);
    // Half white all along, the joins included: blended once.
    EXPECT_EQ(ink.at(20, 10), 128);
    EXPECT_EQ(ink.at(10, 10), 128);
    EXPECT_EQ(ink.at(20, 20), 0);
}

} // namespace
} // namespace skelda
