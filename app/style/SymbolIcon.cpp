/*
 * Draws a named symbol from its SVG, tinted with a single colour and centred in the item. setName
 * resolves the name through SymbolCatalog and records whether the SVG loads; paint does nothing
 * without that, and otherwise has render() make an image at the window's pixel density.
 */
#include "app/style/SymbolIcon.h"

#include "app/style/InstrumentPalette.h"
#include "app/style/SymbolCatalog.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <cmath>

namespace skelda {

SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent), color_(InstrumentPalette::white()) {
    setAntialiasing(true);
    // The default size of 17 gives a box of 20.4.
    setImplicitSize(size_ * boxPerTextSize, size_ * boxPerTextSize);
}

void SymbolIcon::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    const QString path = SymbolCatalog::resourcePath(name.toStdString());
    // Settled before nameChanged, which is also the notification for valid.
    valid_ = !path.isEmpty() && QSvgRenderer(path).isValid();
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void SymbolIcon::setSize(double size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    // Only the implicit size follows size_; paint() fits the symbol to the item's actual width and
    // height.
    setImplicitSize(size_ * boxPerTextSize, size_ * boxPerTextSize);
    emit sizeChanged();
}

QImage SymbolIcon::render(const QString& name, const QColor& color, QSize pixels) {
    const QString path = SymbolCatalog::resourcePath(name.toStdString());
    QSvgRenderer renderer(path);
    if (path.isEmpty() || !renderer.isValid() || pixels.isEmpty()) {
        return {};
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // Tint: keep the symbol's coverage, replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already in the image, so transparent areas stay
    // transparent and soft edges stay soft.
    painter.fillRect(image.rect(), color);
    return image;
}

void SymbolIcon::paint(QPainter* painter) {
    if (!valid_) {
        return;
    }
    const double side = std::min(width(), height());
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so the image is never coarser than the screen: a side of 20.4 at ratio 1.5 is
    // 30.6, hence 31 pixels.
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    QImage image = render(name_, color_, QSize(pixels, pixels));
    if (image.isNull()) {
        return;
    }
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF((width() - side) / 2, (height() - side) / 2), image);
}

} // namespace skelda
