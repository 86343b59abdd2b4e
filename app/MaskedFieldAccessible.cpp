#include "app/MaskedFieldAccessible.h"

#include <QAccessible>
#include <QQuickItem>
#include <private/qaccessiblequickitem_p.h>

namespace skelda {
namespace {

constexpr const char* fieldNameProperty = "accessibleFieldName";

class MaskedFieldInterface final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QString text(QAccessible::Text textType) const override {
        if (textType == QAccessible::Name) {
            return object()->property(fieldNameProperty).toString();
        }
        // Qt Quick hands a masked field's plain text to the text interface; a reader gets what the
        // screen shows instead. The text interface's ranges and counts all read this value.
        if (textType == QAccessible::Value && masked()) {
            return object()->property("displayText").toString();
        }
        return QAccessibleQuickItem::text(textType);
    }

private:
    bool masked() const { return object()->property("echoMode").toInt() != 0; } // TextInput.Normal
};

QAccessibleInterface* maskedFieldFactory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr || object->metaObject()->indexOfProperty(fieldNameProperty) < 0) {
        return nullptr;
    }
    return new MaskedFieldInterface(item);
}

} // namespace

void installMaskedFieldAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(&maskedFieldFactory);
        return true;
    }();
    (void)installed;
}

} // namespace skelda
