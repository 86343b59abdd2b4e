/*
 * Gives text inputs that declare the field name property their own accessibility interface, and
 * filters the text change events that leave the process. A reader's questions go from fieldFactory
 * to a FieldInterface; changes go through maskFieldTextEvents, which swaps in a masked copy before
 * deliver passes the event on. Both paths ask maskedField whether the text must be replaced, so
 * they agree on which fields count as masked. The handler that was installed earlier is kept in
 * nextUpdateHandler, shared by the whole process.
 */
#include "app/FieldAccessible.h"

#include <QAccessible>
#include <memory>
#include <private/qaccessiblequickitem_p.h>
#include <private/qguiapplication_p.h>
#include <private/qquicktextinput_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace skelda {
namespace {

constexpr const char* fieldNameProperty = "accessibleFieldName";

// One of our fields, shown masked; null otherwise.
const QQuickTextInput* maskedField(const QObject* object) {
    const auto* input = qobject_cast<const QQuickTextInput*>(object);
    // The meta object lists declared properties only, so a property merely added at run time with
    // setProperty does not make an input one of these fields.
    if (input == nullptr || input->metaObject()->indexOfProperty(fieldNameProperty) < 0 ||
        input->echoMode() == QQuickTextInput::Normal) {
        return nullptr;
    }
    return input;
}

class FieldInterface final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    // Name and Description are answered here in full. Value falls through to Qt Quick's answer
    // unless the field is masked, and all other kinds of text go there directly.
    QString text(QAccessible::Text textType) const override {
        switch (textType) {
        case QAccessible::Name:
            return object()->property(fieldNameProperty).toString();
        case QAccessible::Description:
            return empty() ? object()->property("placeholderText").toString() : QString();
        case QAccessible::Value:
            // The text interface's ranges and counts all read this value.
            if (masked()) {
                return input()->displayText();
            }
            break;
        default:
            break;
        }
        return QAccessibleQuickItem::text(textType);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override {
        if (!wholeText(boundaryType)) {
            return QAccessibleQuickItem::textAtOffset(offset, boundaryType, startOffset, endOffset);
        }
        // Reading through text() gives a masked field's line as displayed. An offset equal to the
        // length is valid, since the caret can stand after the last character: for a line of 3
        // characters, offsets 0 to 3 return the range 0 to 3, and offset 4 returns -1 for both
        // ends.
        const QString line = text(QAccessible::Value);
        if (offset < 0 || offset > line.size()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        *startOffset = 0;
        *endOffset = static_cast<int>(line.size());
        return line;
    }

    // The one line has nothing before or after it.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override {
        if (!wholeText(boundaryType)) {
            return QAccessibleQuickItem::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
        }
        *startOffset = *endOffset = -1;
        return QString();
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override {
        if (!wholeText(boundaryType)) {
            return QAccessibleQuickItem::textAfterOffset(offset, boundaryType, startOffset, endOffset);
        }
        *startOffset = *endOffset = -1;
        return QString();
    }

    // One run of attributes over the whole text (Qt Quick reports none, and Orca then finds no text
    // to speak in the line it read).
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // The offset bounds match those of textAtOffset, so the caret position at the end of the
        // line gets the run as well.
        const int length = characterCount();
        if (offset < 0 || offset > length) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        *startOffset = 0;
        *endOffset = length;
        return QString();
    }

private:
    // The cast holds because fieldFactory builds this interface only around a QQuickTextInput.
    const QQuickTextInput* input() const { return static_cast<const QQuickTextInput*>(object()); }
    bool masked() const { return maskedField(input()) != nullptr; }
    bool empty() const { return input()->text().isEmpty(); }
    static bool wholeText(QAccessible::TextBoundaryType boundaryType) {
        return boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary;
    }
};

// The description follows the field's emptiness: readers that keep it are told when it changes.
void describeOnEmptinessChange(QQuickTextInput* input) {
    constexpr const char* watched = "skeldaFieldDescriptionWatched";
    // The factory can be asked for the same input more than once. The mark, kept on the input
    // itself, prevents a second connection, which would report each change twice.
    if (input->property(watched).toBool()) {
        return;
    }
    input->setProperty(watched, true);
    QObject::connect(input, &QQuickTextInput::textChanged, input,
                     [input, wasEmpty = input->text().isEmpty()]() mutable {
                         // Only a change between empty and filled counts: typing "ws" into an
                         // empty field sends one event at the first character and none at the
                         // second, and clearing it sends another.
                         if (input->text().isEmpty() == wasEmpty) {
                             return;
                         }
                         wasEmpty = !wasEmpty;
                         QAccessibleEvent changed(input, QAccessible::DescriptionChanged);
                         QAccessible::updateAccessibility(&changed);
                     });
}

// Returning null makes Qt ask the factories installed before this one, so other objects keep their
// usual interface. The returned interface belongs to QAccessible.
QAccessibleInterface* fieldFactory(const QString&, QObject* object) {
    auto* input = qobject_cast<QQuickTextInput*>(object);
    if (input == nullptr || object->metaObject()->indexOfProperty(fieldNameProperty) < 0) {
        return nullptr;
    }
    describeOnEmptinessChange(input);
    return new FieldInterface(input);
}

// Qt Quick reports every change of a field's text with the text removed and inserted, a masked
// field's included: emptying the token field would put the whole token on the bus. Those events
// go out carrying what the screen shows instead, one mask character for each character.
QAccessible::UpdateHandler nextUpdateHandler = nullptr;

// Keeps the length of the text, so five removed characters are reported as five mask characters
// and the positions still fit the displayed line. With NoEcho the screen shows nothing, so the
// result is empty.
QString masks(const QQuickTextInput& field, const QString& text) {
    return field.echoMode() == QQuickTextInput::NoEcho ? QString()
                                                       : field.passwordCharacter().repeated(text.size());
}

// Returns a masked copy of a text change event, or null when the original should go out as it is:
// the object is not a masked field, or the event is none of the three kinds handled here. The
// event type decides which class the event is cast to.
std::unique_ptr<QAccessibleEvent> maskedTextEvent(QAccessibleEvent* event) {
    const QQuickTextInput* field = maskedField(event->object());
    if (field == nullptr) {
        return nullptr;
    }
    std::unique_ptr<QAccessibleTextCursorEvent> masked;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        masked = std::make_unique<QAccessibleTextInsertEvent>(event->object(), inserted->changePosition(),
                                                              masks(*field, inserted->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        masked = std::make_unique<QAccessibleTextRemoveEvent>(event->object(), removed->changePosition(),
                                                              masks(*field, removed->textRemoved()));
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        masked = std::make_unique<QAccessibleTextUpdateEvent>(event->object(), updated->changePosition(),
                                                              masks(*field, updated->textRemoved()),
                                                              masks(*field, updated->textInserted()));
        break;
    }
    default:
        return nullptr;
    }
    // The constructors above receive a change position but no cursor position, so the original's
    // is copied over.
    masked->setCursorPosition(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    return masked;
}

// An installed update handler takes the place of Qt's own forwarding to the platform. When there
// was no earlier handler, that step has to be done here, or no accessibility event would reach a
// reader. Without a platform accessibility object the event is dropped.
void deliver(QAccessibleEvent* event) {
    if (nextUpdateHandler != nullptr) {
        nextUpdateHandler(event);
        return;
    }
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility* accessibility = integration ? integration->accessibility() : nullptr) {
        accessibility->notifyAccessibilityUpdate(event);
    }
}

void maskFieldTextEvents(QAccessibleEvent* event) {
    const std::unique_ptr<QAccessibleEvent> masked = maskedTextEvent(event);
    // The copy lives until this function returns, so it outlasts the delivery.
    deliver(masked ? masked.get() : event);
}

} // namespace

void installFieldAccessible() {
    // The static initialiser runs once, however often the function is called. A second
    // installation would return maskFieldTextEvents as the previous handler, and deliver would
    // then call it without end.
    static const bool installed = [] {
        QAccessible::installFactory(&fieldFactory);
        nextUpdateHandler = QAccessible::installUpdateHandler(&maskFieldTextEvents);
        return true;
    }();
    (void)installed;
}

} // namespace skelda
