#include "app/Announcer.h"

#include <QAccessible>
#include <private/qquickaccessibleattached_p.h>

namespace skelda {

Announcer::Announcer(QQuickItem* parent) : QQuickItem(parent) {
    // Nothing on the page and nothing a reader walks to: neither visible nor showing.
    setVisible(false);
    for (QQuickItem*& notification : ring_) {
        notification = new QQuickItem(this);
        QQuickAccessibleAttached::setProperty(notification, "role", QAccessible::Notification);
    }
}

void Announcer::componentComplete() {
    QQuickItem::componentComplete();
    // Set once QML has made the item (the attached properties of a QML-made item made in its
    // constructor do not survive).
    QQuickAccessibleAttached::setProperty(this, "role", QAccessible::StatusBar);
}

void Announcer::announce(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    latest_ = (latest_ + 1) % ringSize;
    QQuickItem* notification = ring_[latest_];
    // The name change drops the reader's cached name before the notification is shown.
    QQuickAccessibleAttached::setProperty(notification, "name", text);
    QAccessibleEvent shown(notification, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace skelda
