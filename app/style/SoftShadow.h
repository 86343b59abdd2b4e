#pragma once

// The blurred shadow (or glow) of a rounded rectangle, blurred on the CPU so it renders the same
// in every scene-graph backend, the software one of offscreen and GPU-less hosts included
// (shader effects render nothing there). Place it behind the casting shape with
//   SoftShadow { anchors.fill: shape; anchors.margins: -extent; … }
// The shape is the item's rectangle inset by `extent`, moved by the offset; blur is Gaussian with
// σ = blurRadius / 2. Along a long side the shadow does not change, so it is drawn as a nine-patch
// from the shadow of a shape just long enough to hold its corners: one small texture whatever the
// item's size, made again only when the look (not the size) changes.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace skelda {

class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY shadowChanged)
    Q_PROPERTY(double offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged)
    Q_PROPERTY(double offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shadowChanged)
    Q_PROPERTY(double extent READ extent NOTIFY shadowChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double blurRadius() const { return blurRadius_; }
    void setBlurRadius(double radius);
    double offsetX() const { return offsetX_; }
    void setOffsetX(double offset);
    double offsetY() const { return offsetY_; }
    void setOffsetY(double offset);
    // A value above half the shape's shorter side makes a capsule.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Room the blur and offset need around the shape.
    double extent() const;

    // The shadow of a shape of `shapeSize` as an image of shapeSize + 2 × extent (device pixels
    // = points × ratio).
    static QImage render(QSizeF shapeSize, const QColor& color, double blurRadius, QPointF offset,
                         double cornerRadius, double extent, double ratio);
    // The shape the texture is made for: `shapeSize` with each side longer than its corners and
    // the blur need cut down to that length (a few device pixels of unchanging shadow in the
    // middle, which the nine-patch stretches).
    static QSizeF textureShape(QSizeF shapeSize, double blurRadius, QPointF offset, double cornerRadius,
                               double ratio);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void shadowChanged();

private:
    void changed();

    QColor color_;
    double blurRadius_ = 0;
    double offsetX_ = 0;
    double offsetY_ = 0;
    double cornerRadius_ = 0;

    // What the node's texture was rendered for.
    struct Look {
        QSizeF shape;
        QColor color;
        double blurRadius;
        QPointF offset;
        double cornerRadius;
        double extent;
        double ratio;
        bool operator==(const Look&) const = default;
    };
    std::optional<Look> made_;
};

} // namespace skelda
