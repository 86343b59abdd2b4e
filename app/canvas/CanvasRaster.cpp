/*
 * Draws anti-aliased shapes straight into the 32-bit premultiplied pixels of an image. For each
 * pixel near a shape the code works out a coverage from 0 to 1, turns it into a level from 0 to
 * 255 and lays the colour, scaled by that level, over what is there. The loops are clipped to the
 * image beforehand, so the pixel writes need no bounds check. Colours must arrive premultiplied,
 * or the channel sums can overflow. Two shapes separate coverage from painting: a disc's mask is
 * computed once and can be stamped at many places, and PolygonCoverage gathers sides between reset
 * and blend so that joints are painted once.
 */
#include "app/canvas/CanvasRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skelda {
namespace {

// Sub-columns a pixel in a disc's coverage.
constexpr int columns = 16;

// The four 8-bit channels of a premultiplied pixel times a / 255, rounded as Qt's raster engine
// rounds them.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    // Two channels are multiplied at once, each in its own 16-bit lane. The largest sum, 65025 +
    // 254 + 128 = 65407, still fits in 16 bits, so nothing carries into the neighbour. Adding the
    // product's high byte and 128 before the shift gives a rounded division by 255: channel 200
    // times 128 is 25600, plus 100 plus 128 is 25828, and shifted by 8 that is 100.
    std::uint32_t t = (x & 0xff00ffU) * a;
    t = (t + ((t >> 8) & 0xff00ffU) + 0x800080U) >> 8;
    t &= 0xff00ffU;
    x = ((x >> 8) & 0xff00ffU) * a;
    x = x + ((x >> 8) & 0xff00ffU) + 0x800080U;
    // Alpha and green already stand in the upper byte of their lanes, so the shift down is left
    // out and a mask is enough.
    x &= 0xff00ff00U;
    return x | t;
}

// Source over destination for premultiplied pixels. No channel of the scaled colour exceeds its
// alpha, and the old pixel is scaled by 255 minus that alpha, so the sum stays within 255. Opaque
// white at coverage 128 over opaque black: the source channels are 128, the old alpha becomes 127,
// and the result is grey 128 with alpha 255.
inline void blendPixel(std::uint32_t& pixel, std::uint32_t color, std::uint32_t coverage) {
    const std::uint32_t source = coverage == 255 ? color : byteMul(color, coverage);
    pixel = source + byteMul(pixel, 255 - (source >> 24));
}

// A coverage in [0, 1] as 0 to 255.
inline std::uint32_t level(double coverage) {
    // Rounds to the nearest level: 0.5 becomes 128, and a coverage below about 0.002 becomes 0,
    // which callers skip.
    return static_cast<std::uint32_t>(std::clamp(coverage, 0.0, 1.0) * 255 + 0.5);
}

// Overlap of [a, b] and [c, d].
inline double overlap(double a, double b, double c, double d) {
    // Intervals that do not meet would give a negative length; the maximum turns that into 0.
    return std::max(0.0, std::min(b, d) - std::max(a, c));
}

// Calls plot(x, y, level) for every pixel of `clip` a stroke from a to b touches, its ends carried
// `cap` beyond a and b.
template <typename Plot>
void rasterizeSegment(const QRect& clip, QPointF a, QPointF b, double width, double cap, Plot&& plot) {
    const QPointF d = b - a;
    double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    // A segment without length has no direction, and dividing by the length below would fail, so
    // it draws nothing whatever its cap.
    if (length <= 0 || width <= 0 || clip.isEmpty()) {
        return;
    }
    // u points along the stroke and n across it, both of unit length, so products with them are
    // distances in pixels.
    const QPointF u = d / length;
    a -= cap * u;
    length += 2 * cap;
    const QPointF n(-u.y(), u.x());
    const double half = width / 2;
    // A pixel centre counts while its unit footprint meets the stroke across and along it.
    const double reach = half + 0.5;
    if (u.x() == 0 || u.y() == 0) {
        // Along an axis the coverage is the product of two overlaps, one per axis.
        const QRectF box = u.y() == 0 ? QRectF(QPointF(std::min(a.x(), b.x()), a.y() - half),
                                               QPointF(std::max(a.x(), b.x()), a.y() + half))
                                      : QRectF(QPointF(a.x() - half, std::min(a.y(), b.y())),
                                               QPointF(a.x() + half, std::max(a.y(), b.y())));
        // The last column is the ceiling minus one, so a pixel the box merely touches at its edge
        // is left out. A horizontal line of width 1 at y = 10 spans 9.5 to 10.5 and gives rows 9
        // and 10 level 128 each; at y = 10.5 it fills row 10 alone at 255.
        const int x0 = std::max(clip.left(), static_cast<int>(std::floor(box.left())));
        const int x1 = std::min(clip.right(), static_cast<int>(std::ceil(box.right())) - 1);
        const int y0 = std::max(clip.top(), static_cast<int>(std::floor(box.top())));
        const int y1 = std::min(clip.bottom(), static_cast<int>(std::ceil(box.bottom())) - 1);
        for (int y = y0; y <= y1; ++y) {
            const double down = overlap(y, y + 1, box.top(), box.bottom());
            for (int x = x0; x <= x1; ++x) {
                const std::uint32_t value = level(down * overlap(x, x + 1, box.left(), box.right()));
                if (value != 0) {
                    plot(x, y, value);
                }
            }
        }
        return;
    }
    // Directions exactly on an axis have returned already; these tests catch those so close to one
    // that the reciprocal would explode. u is a unit vector, so both cannot hold at once, and at
    // least one of the two blocks below replaces the infinite row limits before they are cast to
    // int.
    const bool acrossLevel = std::abs(n.x()) < 1e-12;
    const bool alongLevel = std::abs(u.x()) < 1e-12;
    const double perAcross = acrossLevel ? 0 : 1 / n.x();
    const double perAlong = alongLevel ? 0 : 1 / u.x();
    b += cap * u;
    const int top = std::max(clip.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - reach)));
    const int bottom = std::min(clip.bottom(), static_cast<int>(std::ceil(std::max(a.y(), b.y()) + reach)));
    for (int y = top; y <= bottom; ++y) {
        // On this row, across = across0 + n.x cx and along = along0 + u.x cx at pixel centre cx.
        const double cy = y + 0.5 - a.y();
        const double across0 = cy * n.y() - a.x() * n.x();
        const double along0 = cy * u.y() - a.x() * u.x();
        double low = -std::numeric_limits<double>::infinity();
        double high = std::numeric_limits<double>::infinity();
        if (acrossLevel) {
            if (std::abs(across0) > reach) {
                continue;
            }
        } else {
            // Solves |across| <= reach for the pixel centre: the row's stretch lies around the
            // point where across is 0. A flat stroke has a small n.x and so a long stretch, which
            // the limits along the stroke then shorten.
            const double centre = -across0 * perAcross;
            const double spread = reach * std::abs(perAcross);
            low = centre - spread;
            high = centre + spread;
        }
        if (alongLevel) {
            if (along0 < -0.5 || along0 > length + 0.5) {
                continue;
            }
        } else {
            const double x1 = (-0.5 - along0) * perAlong;
            const double x2 = (length + 0.5 - along0) * perAlong;
            // The slope's sign decides which of the two solutions is the left one, hence the
            // minimum and maximum.
            low = std::max(low, std::min(x1, x2));
            high = std::min(high, std::max(x1, x2));
        }
        // Picks the pixels whose centres lie between low and high: 3.2 to 6.4 gives x from 3 to 5,
        // with centres 3.5 to 5.5.
        const int x0 = std::max(clip.left(), static_cast<int>(std::ceil(low - 0.5)));
        const int x1 = std::min(clip.right(), static_cast<int>(std::floor(high - 0.5)));
        double across = across0 + n.x() * (x0 + 0.5);
        double along = along0 + u.x() * (x0 + 0.5);
        // across and along are linear in x, so each step to the right adds one constant to each of
        // them.
        for (int x = x0; x <= x1; ++x, across += n.x(), along += u.x()) {
            // The pixel is treated as a unit square turned with the stroke, which makes its
            // coverage a product of two overlaps. A stroke 0.5 wide whose middle passes through a
            // pixel's centre, away from the ends, gives 0.5 and so level 128.
            const std::uint32_t value = level(overlap(across - 0.5, across + 0.5, -half, half) *
                                              overlap(along - 0.5, along + 0.5, 0, length));
            if (value != 0) {
                plot(x, y, value);
            }
        }
    }
}

// The row stride is in bytes, so it is applied before the cast to 32-bit pixels. Rows may be
// longer than the width, so stepping by width would go wrong.
inline std::uint32_t* rowOf(const RasterImage& image, int y) {
    return reinterpret_cast<std::uint32_t*>(image.bits + y * image.bytesPerLine);
}

} // namespace

// bits() on a non-const QImage first detaches it from copies that share its pixels, so drawing
// does not show up in those. The result is a bare view: it must not be used after the image is
// destroyed or its pixels are reallocated.
RasterImage RasterImage::of(QImage& image) {
    return {image.bits(), image.bytesPerLine(), image.width(), image.height()};
}

// Builds the coverage of a disc whose bounding square starts at (phaseX, phaseY). Each pixel
// column is cut into sub-columns, and the exact length of the disc's chord in each is shared out
// over the rows. The mask is then trimmed to its non-zero part, with x and y recording where that
// part begins.
DiscMask discMask(double diameter, double phaseX, double phaseY) {
    // The spare pixels make room for the phase: diameter 3 at phase 0.5 reaches from 0.5 to 3.5
    // and gets a side of 5.
    const int side = static_cast<int>(std::ceil(diameter)) + 2;
    const auto n = static_cast<std::size_t>(side);
    std::vector<std::uint8_t> square(n * n);
    const double r = diameter / 2;
    const double cx = phaseX + r;
    const double cy = phaseY + r;
    // Per column: the fractions in the rows where a sub-column's chord ends, and the whole rows
    // between as differences summed down the column.
    std::vector<double> area(n + 1);
    std::vector<double> whole(n + 1);
    constexpr double share = 1.0 / columns;
    for (int i = 0; i < side; ++i) {
        std::fill(area.begin(), area.end(), 0.0);
        std::fill(whole.begin(), whole.end(), 0.0);
        for (int s = 0; s < columns; ++s) {
            const double x = i + (s + 0.5) / columns - cx;
            const double h2 = r * r - x * x;
            // The sub-column passes beside the disc or just touches it, so there is no chord to
            // add.
            if (h2 <= 0) {
                continue;
            }
            const double h = std::sqrt(h2);
            const double top = std::max(0.0, cy - h);
            const double bottom = std::min(static_cast<double>(side), cy + h);
            const auto first = static_cast<std::size_t>(top);
            const auto last = static_cast<std::size_t>(bottom);
            // Both ends lie in one row, so that row takes the chord's whole length; splitting it
            // as below would count too much.
            if (first == last) {
                area[first] += (bottom - top) * share;
                continue;
            }
            area[first] += (static_cast<double>(first + 1) - top) * share;
            area[last] += (bottom - static_cast<double>(last)) * share;
            // A chord from 1.25 to 3.5 adds 0.75 of a share to row 1 and 0.5 to row 3, while whole
            // rises at 2 and falls at 3, so that row 2 alone gets a full share. With neighbouring
            // end rows the rise and fall cancel out.
            whole[first + 1] += share;
            whole[last] -= share;
        }
        double running = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // A share is 1/16, which a double holds exactly, so the running sum returns to exactly
            // 0 below the disc and leaves no faint trace there.
            running += whole[j];
            square[j * n + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(level(area[j] + running));
        }
    }
    QRect reached;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            if (square[static_cast<std::size_t>(j) * n + static_cast<std::size_t>(i)] != 0) {
                // Uniting with a single pixel grows the box; the first union replaces the empty
                // rectangle.
                reached |= QRect(i, j, 1, 1);
            }
        }
    }
    DiscMask mask{reached.x(), reached.y(), reached.width(), reached.height(), {}};
    // Nothing was covered, as with diameter 0. One transparent pixel stands in, so a mask has at
    // least one entry and blendMask draws nothing with it.
    if (reached.isEmpty()) {
        mask.coverage.push_back(0);
        mask.width = mask.height = 1;
        return mask;
    }
    mask.coverage.reserve(static_cast<std::size_t>(reached.width()) *
                          static_cast<std::size_t>(reached.height()));
    for (int j = reached.top(); j <= reached.bottom(); ++j) {
        const auto row = square.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j) * n);
        mask.coverage.insert(mask.coverage.end(), row + reached.left(), row + reached.right() + 1);
    }
    return mask;
}

void blendMask(const RasterImage& image, int left, int top, const DiscMask& mask, QRgb premultiplied) {
    left += mask.x;
    top += mask.y;
    const int x0 = std::max(left, 0);
    const int x1 = std::min(left + mask.width, image.width);
    const int y0 = std::max(top, 0);
    const int y1 = std::min(top + mask.height, image.height);
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = rowOf(image, y);
        // Shifted back by left, so that the image's own x indexes the mask row. With left at -2
        // the loop starts at x = 0 and reads the row's third entry.
        const std::uint8_t* coverage =
            mask.coverage.data() + static_cast<std::ptrdiff_t>(y - top) * mask.width - left;
        for (int x = x0; x < x1; ++x) {
            if (coverage[x] != 0) {
                blendPixel(row[x], premultiplied, coverage[x]);
            }
        }
    }
}

// The stroke ends at a and b themselves, with a cap of 0. Pixels are blended as they are found, so
// segments drawn one after another build up where they overlap; PolygonCoverage avoids that.
void blendSegment(const RasterImage& image, QPointF a, QPointF b, double width, QRgb premultiplied) {
    rasterizeSegment(image.rect(), a, b, width, 0, [&](int x, int y, std::uint32_t value) {
        blendPixel(rowOf(image, y)[x], premultiplied, value);
    });
}

void blendRoundedRect(const RasterImage& image, const QRectF& rect, double radius, QRgb premultiplied) {
    if (rect.isEmpty()) {
        return;
    }
    // A radius beyond half the shorter side would make the corner arcs overlap: a 10 by 4
    // rectangle with radius 5 is drawn with 2.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();
    const int x0 = std::max(0, static_cast<int>(std::floor(left)));
    const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(right)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(top)));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(bottom)) - 1);
    if (x0 > x1 || y0 > y1) {
        return;
    }
    // Away from the corners a pixel's coverage is its overlap with the rectangle across times
    // that down (exact). In a corner's square the arc's anti-aliasing bounds it: half a pixel
    // either side of the arc, measured from the pixel's centre.
    std::vector<double> across(static_cast<std::size_t>(x1 - x0 + 1));
    for (int x = x0; x <= x1; ++x) {
        across[static_cast<std::size_t>(x - x0)] = overlap(x, x + 1, left, right);
    }
    // Columns from innerFirst to innerLast lie wholly between the corners, so their coverage is
    // that of the row alone. With left 0.5, right 20.5 and r 4 they run from 5 to 15.
    const int innerFirst = std::max(x0, static_cast<int>(std::ceil(left + r)));
    const int innerLast = std::min(x1, static_cast<int>(std::floor(right - r)) - 1);
    const auto arc = [&](int x, int y, double coverage) {
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        const double dx = cx < left + r ? left + r - cx : (cx > right - r ? cx - (right - r) : 0.0);
        const double dy = cy < top + r ? top + r - cy : (cy > bottom - r ? cy - (bottom - r) : 0.0);
        // The distances are from the corner arc's centre; unless both are positive the pixel is
        // outside the corner squares and the arc does not bound it.
        if (dx <= 0 || dy <= 0) {
            return coverage;
        }
        // With r = 4 and the rectangle starting at (0, 0), pixel (0, 0) is 4.95 from the arc's
        // centre and gets 0, while pixel (1, 1) is 3.54 away and gets about 0.96, level 246.
        return std::min(coverage, std::clamp(r + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0));
    };
    for (int y = y0; y <= y1; ++y) {
        std::uint32_t* row = rowOf(image, y);
        const double down = overlap(y, y + 1, top, bottom);
        const bool cornerRow = y < top + r || y + 1 > bottom - r;
        const std::uint32_t inner = level(down);
        if (inner != 0 && innerFirst <= innerLast) {
            // Colour and remaining share are the same along the whole inner run, so they are
            // computed once a row; the loop does what blendPixel would do.
            const std::uint32_t source = inner == 255 ? premultiplied : byteMul(premultiplied, inner);
            const std::uint32_t keep = 255 - (source >> 24);
            for (int x = innerFirst; x <= innerLast; ++x) {
                row[x] = source + byteMul(row[x], keep);
            }
        }
        for (int x = x0; x <= x1; ++x) {
            // The inner run is already painted, and blending it again would double a translucent
            // colour. Since innerFirst is not below x0, the loop meets it exactly.
            if (x == innerFirst && innerFirst <= innerLast) {
                x = innerLast;
                continue;
            }
            const double coverage = across[static_cast<std::size_t>(x - x0)] * down;
            const std::uint32_t value = level(cornerRow ? arc(x, y, coverage) : coverage);
            if (value != 0) {
                blendPixel(row[x], premultiplied, value);
            }
        }
    }
}

void blendRing(const RasterImage& image, QPointF centre, double radius, double width, QRgb premultiplied) {
    if (radius <= 0 || width <= 0) {
        return;
    }
    const double half = width / 2;
    // A pixel counts while its unit footprint, taken across the ring, meets it.
    const double inner = std::max(0.0, radius - half - 0.5);
    const double outer = radius + half + 0.5;
    const int y0 = std::max(0, static_cast<int>(std::floor(centre.y() - outer)));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(centre.y() + outer)));
    // Blends the pixels whose centres lie between from and to, with the coverage taken from the
    // distance between the pixel's centre and the ring's middle line.
    const auto plotRun = [&](std::uint32_t* row, double dy, double from, double to) {
        const int x0 = std::max(0, static_cast<int>(std::ceil(from - 0.5)));
        const int x1 = std::min(image.width - 1, static_cast<int>(std::floor(to - 0.5)));
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - centre.x();
            const double d = std::sqrt(dx * dx + dy * dy) - radius;
            const std::uint32_t value = level(overlap(d - 0.5, d + 0.5, -half, half));
            if (value != 0) {
                blendPixel(row[x], premultiplied, value);
            }
        }
    };
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - centre.y();
        // Rounding the limits outwards can add a row beyond the ring, where the square root below
        // would have a negative argument.
        if (std::abs(dy) > outer) {
            continue;
        }
        std::uint32_t* row = rowOf(image, y);
        const double far = std::sqrt(outer * outer - dy * dy);
        if (std::abs(dy) >= inner) {
            plotRun(row, dy, centre.x() - far, centre.x() + far);
            continue;
        }
        // Two runs: the ring's left and right sides on this row.
        const double near = std::sqrt(inner * inner - dy * dy);
        plotRun(row, dy, centre.x() - far, centre.x() - near);
        plotRun(row, dy, centre.x() + near, centre.x() + far);
    }
}

namespace {

// Coverage of a pixel by a rectangle with circular corners: its overlap with the rectangle across
// times that down, bounded in a corner's square by the arc's anti-aliasing (half a pixel either
// side of the arc, from the pixel's centre).
double roundedRectCoverage(int x, int y, const QRectF& rect, double r) {
    const double coverage =
        overlap(x, x + 1, rect.left(), rect.right()) * overlap(y, y + 1, rect.top(), rect.bottom());
    // The early return saves the corner work for pixels outside the rectangle and for square
    // corners.
    if (coverage <= 0 || r <= 0) {
        return coverage;
    }
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    const double dx =
        cx < rect.left() + r ? rect.left() + r - cx : (cx > rect.right() - r ? cx - (rect.right() - r) : 0.0);
    const double dy =
        cy < rect.top() + r ? rect.top() + r - cy : (cy > rect.bottom() - r ? cy - (rect.bottom() - r) : 0.0);
    if (dx <= 0 || dy <= 0) {
        return coverage;
    }
    return std::min(coverage, std::clamp(r + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0));
}

} // namespace

// The stroke is centred on the rectangle's edge. Its coverage is that of the shape grown by half
// the width minus that of the shape shrunk by half the width, so each pixel is blended at most
// once, corners included.
void blendRoundedRectStroke(const RasterImage& image, const QRectF& rect, double radius, double width,
                            QRgb premultiplied) {
    if (rect.isEmpty() || width <= 0) {
        return;
    }
    const double half = width / 2;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const QRectF outer = rect.adjusted(-half, -half, half, half);
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    // Both radii shift by the same half width, which keeps the two arcs concentric and the stroke
    // even round the corners. The inner one stops at 0, a square inner corner, when the stroke is
    // thick.
    const double outerRadius = r + half;
    const double innerRadius = std::max(0.0, r - half);
    const int x0 = std::max(0, static_cast<int>(std::floor(outer.left())));
    const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(outer.right())) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(outer.top())));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(outer.bottom())) - 1);
    // Rows the inner shape covers whole in its straight middle need only their two ends.
    const double reach = innerRadius + 1;
    // For a rectangle from 0 to 20 with width 2, the inner shape runs from 1 to 19; leftEnd is 2
    // and rightStart 17, so columns 2 to 16 are passed over. There both shapes cover the pixel
    // fully and the difference is 0.
    const int leftEnd = static_cast<int>(std::ceil(inner.left())) + 1;
    const int rightStart = static_cast<int>(std::floor(inner.right())) - 2;
    for (int y = y0; y <= y1; ++y) {
        std::uint32_t* row = rowOf(image, y);
        // The inner rectangle loses its validity when the stroke is at least as wide as the
        // shorter side; there is then no hole, and the outer shape is filled whole.
        const bool middle = inner.isValid() && y >= inner.top() + reach && y + 1 <= inner.bottom() - reach;
        for (int x = x0; x <= x1; ++x) {
            if (middle && x == leftEnd && leftEnd < rightStart) {
                // The pixel landed on still lies wholly inside the inner shape, so its level is 0
                // and nothing is written there, even when the jump goes past the image's right
                // edge. If the image clips leftEnd away, the row is simply walked in full.
                x = rightStart;
            }
            const double coverage = roundedRectCoverage(x, y, outer, outerRadius) -
                                    (inner.isValid() ? roundedRectCoverage(x, y, inner, innerRadius) : 0.0);
            const std::uint32_t value = level(coverage);
            if (value != 0) {
                blendPixel(row[x], premultiplied, value);
            }
        }
    }
}

// Starts a new outline and must come before addSegment. An invalid rectangle becomes an empty one,
// on which later segments draw nothing. The extremes in first_ and last_ mark a row as untouched:
// its first column lies beyond its last, so blend passes over it.
void PolygonCoverage::reset(const QRect& bounds) {
    bounds_ = bounds.isValid() ? bounds : QRect();
    const auto width = static_cast<std::size_t>(std::max(0, bounds_.width()));
    const auto height = static_cast<std::size_t>(std::max(0, bounds_.height()));
    values_.assign(width * height, 0);
    first_.assign(height, std::numeric_limits<int>::max());
    last_.assign(height, std::numeric_limits<int>::min());
}

void PolygonCoverage::addSegment(QPointF a, QPointF b, double width) {
    const auto stride = static_cast<std::size_t>(bounds_.width());
    // Square ends: consecutive sides overlap where they meet instead of each fading out there.
    rasterizeSegment(bounds_, a, b, width, width / 2, [&](int x, int y, std::uint32_t value) {
        const auto row = static_cast<std::size_t>(y - bounds_.top());
        std::uint8_t& stored = values_[row * stride + static_cast<std::size_t>(x - bounds_.left())];
        // The larger level is kept, not the sum: where two sides meet with 128 and 200 the pixel
        // holds 200, so joints do not come out heavier than the sides.
        stored = std::max(stored, static_cast<std::uint8_t>(value));
        first_[row] = std::min(first_[row], x);
        last_[row] = std::max(last_[row], x);
    });
}

// The gathered level from 0 to 255; points outside the bounds count as uncovered.
int PolygonCoverage::at(int x, int y) const {
    if (!bounds_.contains(x, y)) {
        return 0;
    }
    return values_[static_cast<std::size_t>(y - bounds_.top()) * static_cast<std::size_t>(bounds_.width()) +
                   static_cast<std::size_t>(x - bounds_.left())];
}

// Paints the gathered outline in one pass, so a translucent colour is applied once per pixel even
// where sides overlap. The levels are left as they are, so the same outline can be blended again.
void PolygonCoverage::blend(const RasterImage& image, QRgb premultiplied) const {
    const QRect area = bounds_ & image.rect();
    const auto stride = static_cast<std::size_t>(bounds_.width());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto row = static_cast<std::size_t>(y - bounds_.top());
        // The loop covers just the touched columns of the row, cut to the image. If the bounds and
        // the image do not meet, area is empty and the outer loop does not run.
        const int x0 = std::max(first_[row], area.left());
        const int x1 = std::min(last_[row], area.right());
        std::uint32_t* pixels = rowOf(image, y);
        for (int x = x0; x <= x1; ++x) {
            const std::uint8_t value = values_[row * stride + static_cast<std::size_t>(x - bounds_.left())];
            if (value != 0) {
                blendPixel(pixels[x], premultiplied, value);
            }
        }
    }
}

} // namespace skelda
