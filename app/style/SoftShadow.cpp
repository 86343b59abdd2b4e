/*
 * Renders a blurred rounded rectangle on the CPU and shows it through a nine-patch scene-graph
 * node. Property changes and resizes schedule an update, and updatePaintNode then shortens long
 * sides with textureShape, renders that smaller shape and stretches its unchanging middle over the
 * item. The look behind the current texture is remembered in made_, so the blur runs again only
 * when an input of the image differs. The margin from extent() must be the same in the item's
 * geometry, the image and the padding, or the shadow shifts against its shape.
 */
#include "app/style/SoftShadow.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGNinePatchNode>
#include <QSGTexture>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace skelda {
namespace {

// Three box blurs approximate a Gaussian of this σ (the box widths of W. Jarosz's method).
std::array<int, 3> boxRadii(double sigma) {
    // The box width whose three passes would give this σ exactly, seldom a whole odd number. For σ
    // = 4 it is √65 ≈ 8.06, so lower becomes 7, upper 9 and m = round(1.5) = 2: two passes of
    // radius 3 and one of radius 4. For σ = 0 all three radii come out as 0 and boxBlur leaves the
    // plane alone.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // Only an odd width centres on a pixel; an even one would shift the shadow by half a pixel.
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m =
        std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) {
        radii[static_cast<std::size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
    }
    return radii;
}

// One box blur of radius r along rows (stride 1) or columns, on an 8-bit alpha plane.
void boxBlur(std::vector<float>& plane, std::vector<float>& scratch, int width, int height, int r,
             bool rows) {
    if (r <= 0) {
        return;
    }
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const auto at = [&](int line, int i) { return rows ? line * width + i : i * width + line; };
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    for (int line = 0; line < lines; ++line) {
        float sum = 0;
        for (int i = -r; i <= r; ++i) {
            if (i >= 0 && i < length) {
                sum += plane[static_cast<std::size_t>(at(line, i))];
            }
        }
        for (int i = 0; i < length; ++i) {
            scratch[static_cast<std::size_t>(at(line, i))] = sum * scale;
            const int leaving = i - r;
            const int entering = i + r + 1;
            if (leaving >= 0) {
                sum -= plane[static_cast<std::size_t>(at(line, leaving))];
            }
            if (entering < length) {
                sum += plane[static_cast<std::size_t>(at(line, entering))];
            }
        }
    }
    // The result lands back in plane and the old values become scratch, which the next pass
    // overwrites completely; both must have the same size.
    plane.swap(scratch);
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent) {
    // Qt Quick calls updatePaintNode only for items with this flag.
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::NoButton);
}

void SoftShadow::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        changed();
    }
}

void SoftShadow::setBlurRadius(double radius) {
    if (radius != blurRadius_) {
        blurRadius_ = std::max(0.0, radius);
        changed();
    }
}

void SoftShadow::setOffsetX(double offset) {
    if (offset != offsetX_) {
        offsetX_ = offset;
        changed();
    }
}

void SoftShadow::setOffsetY(double offset) {
    if (offset != offsetY_) {
        offsetY_ = offset;
        changed();
    }
}

void SoftShadow::setCornerRadius(double radius) {
    if (radius != cornerRadius_) {
        cornerRadius_ = std::max(0.0, radius);
        changed();
    }
}

// One margin serves all four sides, so it uses the larger offset: blurRadius 10 with offsets 0 and
// 4 gives ceil(15 + 4) = 19.
double SoftShadow::extent() const {
    return std::ceil(1.5 * blurRadius_ + std::max(std::abs(offsetX_), std::abs(offsetY_)));
}

void SoftShadow::changed() {
    emit shadowChanged();
    update();
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no new node contents, since the scene graph repositions the item.
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

QSizeF SoftShadow::textureShape(QSizeF shapeSize, double blurRadius, QPointF offset, double cornerRadius,
                                double ratio) {
    // How far in from each end a side's shadow still changes: the corner, the blur's reach (three
    // box blurs of σ = blurRadius / 2 reach under 1.5 blurRadius) and the offset, plus the pixels
    // the two ends round to; past that four device pixels of the middle stay.
    const double radius = std::min(cornerRadius, std::min(shapeSize.width(), shapeSize.height()) / 2);
    const double changing =
        radius + 1.5 * blurRadius + std::max(std::abs(offset.x()), std::abs(offset.y())) + 2 / ratio;
    // With ratio 2, corner 8, blur 10 and offset 4, changing is 8 + 15 + 4 + 1 = 28 and longest is
    // 58. A side of 200.3 loses floor(142.3 × 2) / 2 = 142 and becomes 58.3, keeping its fraction
    // of a device pixel.
    const double longest = 2 * changing + 4 / ratio;
    // Whole device pixels, so the cut shape's edges fall where the item's do.
    const auto cut = [&](double side) {
        return side <= longest ? side : side - std::floor((side - longest) * ratio) / ratio;
    };
    return {cut(shapeSize.width()), cut(shapeSize.height())};
}

QImage SoftShadow::render(QSizeF shapeSize, const QColor& color, double blurRadius, QPointF offset,
                          double cornerRadius, double extent, double ratio) {
    const QSize pixels(
        (QSizeF(shapeSize.width() + 2 * extent, shapeSize.height() + 2 * extent) * ratio).toSize());
    if (pixels.isEmpty() || shapeSize.isEmpty()) {
        return {};
    }
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The painter's scope ends before the mask is read, so painting is finished by then.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        const double radius = std::min(cornerRadius, std::min(shapeSize.width(), shapeSize.height()) / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(extent, extent) + offset, shapeSize), radius, radius);
    }
    const int width = pixels.width();
    const int height = pixels.height();
    std::vector<float> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            plane[static_cast<std::size_t>(y * width + x)] = line[x];
        }
    }
    std::vector<float> scratch(plane.size());
    // σ is half the blur radius, converted to device pixels. Blurring rows and then columns with
    // the same radius gives a square box blur without a two-dimensional sum.
    for (int r : boxRadii(blurRadius / 2 * ratio)) {
        boxBlur(plane, scratch, width, height, r, true);
        boxBlur(plane, scratch, width, height, r, false);
    }
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    const QColor opaque = color.toRgb();
    const double alpha = opaque.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Coverage includes the colour's own alpha and scales all four channels, as the
            // premultiplied format requires.
            const double coverage = plane[static_cast<std::size_t>(y * width + x)] / 255.0 * alpha;
            line[x] = qRgba(static_cast<int>(std::lround(opaque.red() * coverage)),
                            static_cast<int>(std::lround(opaque.green() * coverage)),
                            static_cast<int>(std::lround(opaque.blue() * coverage)),
                            static_cast<int>(std::lround(255 * coverage)));
        }
    }
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double margin = extent();
    const QSizeF shape(width() - 2 * margin, height() - 2 * margin);
    if (window() == nullptr || shape.isEmpty() || color_.alpha() == 0) {
        // Returning null leaves the item without a node, so the old one is deleted here and made_
        // is cleared with it; otherwise a later node could be taken to have its texture already.
        delete old;
        made_.reset();
        return nullptr;
    }
    const double ratio = window()->effectiveDevicePixelRatio();
    const QPointF offset(offsetX_, offsetY_);
    const QSizeF cut = textureShape(shape, blurRadius_, offset, cornerRadius_, ratio);
    auto* node = static_cast<QSGNinePatchNode*>(old);
    if (node == nullptr) {
        node = window()->createNinePatchNode();
        made_.reset();
    }
    const Look look{cut, color_, blurRadius_, offset, cornerRadius_, margin, ratio};
    // Compares the cut shape, not the item's size, so a long item can grow without a new blur.
    if (!made_ || !(*made_ == look)) {
        const QImage image = render(cut, color_, blurRadius_, offset, cornerRadius_, margin, ratio);
        if (image.isNull()) {
            delete node;
            made_.reset();
            return nullptr;
        }
        node->setTexture(window()->createTextureFromImage(image));
        made_ = look;
    }
    // Everything but the middle of a cut side is drawn as it is; the middle is stretched.
    const QSizeF texture =
        QSizeF(QSizeF(cut.width() + 2 * margin, cut.height() + 2 * margin) * ratio).toSize() / ratio;
    // Leaves two device pixels in the middle to stretch. A cut of 58 with margin 19 at ratio 2
    // gives a texture 96 wide and a padding of 47.5 on each side. An uncut side needs no fixed
    // ends, as the texture already has its length.
    const double across = cut.width() < shape.width() ? (texture.width() - 2 / ratio) / 2 : 0;
    const double down = cut.height() < shape.height() ? (texture.height() - 2 / ratio) / 2 : 0;
    node->setBounds(QRectF(0, 0, width(), height()));
    node->setDevicePixelRatio(ratio);
    node->setPadding(across, down, across, down);
    node->update();
    return node;
}

} // namespace skelda
