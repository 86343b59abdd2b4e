#include "app/canvas/CanvasSceneItem.h"

#include <QAccessible>
#include <QPainter>
#include <QtQuick/private/qquickaccessibleattached_p.h>

namespace skelda {

CanvasSceneItem::CanvasSceneItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptTouchEvents(false);
}

void CanvasSceneItem::paint(QPainter* painter) {
    painter_.paint(*painter, scene());
}

void CanvasSceneItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

void CanvasSceneItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    completedByQml_ = true;
    applyAccessibility();
}

void CanvasSceneItem::setAccessibleIgnored(bool ignored) {
    accessibleIgnored_ = ignored;
    applyAccessibility();
}

void CanvasSceneItem::setAccessibleGraphic(const QString& name) {
    accessibleName_ = name;
    applyAccessibility();
}

void CanvasSceneItem::applyAccessibility() {
    // Attached objects are made only for items QML has completed: before that (constructors
    // included) the engine has not set the item up, and C++-built items may lack QtQuick's types.
    if (!completedByQml_) {
        return;
    }
    if (accessibleIgnored_) {
        QQuickAccessibleAttached::setProperty(this, "ignored", true);
    } else if (!accessibleName_.isEmpty()) {
        QQuickAccessibleAttached::setProperty(this, "role", QVariant::fromValue(QAccessible::Graphic));
        QQuickAccessibleAttached::setProperty(this, "name", accessibleName_);
    }
}

} // namespace skelda
