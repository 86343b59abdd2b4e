#pragma once

// Base of the painted items of the screen: the subclass builds a CanvasScene for its size and
// the base paints it, keeping what does not change between paints. The scene is rebuilt on
// every change of size or input.

#include "app/canvas/CanvasScene.h"

#include <QQuickPaintedItem>

namespace skelda {

class CanvasSceneItem : public QQuickPaintedItem {
    Q_OBJECT

public:
    explicit CanvasSceneItem(QQuickItem* parent = nullptr);

    virtual CanvasScene scene() const = 0;
    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;
    // Hides the item from accessibility, or makes it one graphic element with this name (the
    // Accessible attached properties; applied once QML has completed the item).
    void setAccessibleIgnored(bool ignored);
    void setAccessibleGraphic(const QString& name);

private:
    void applyAccessibility();

    CanvasPainter painter_;
    bool completedByQml_ = false;
    bool accessibleIgnored_ = false;
    QString accessibleName_;
};

} // namespace skelda
