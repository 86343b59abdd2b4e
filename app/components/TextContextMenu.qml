pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Skelda.App

// The desktop's edit menu of a text (a field or a selectable text), opened by the right button,
// the Menu key or Shift+F10: Cut, Copy, Paste and Select All, each enabled where it can act. A
// masked field never offers Cut or Copy, so its secret never reaches the clipboard. Placed inside
// the text it serves, over which it lies without taking the left button.
Item {
    id: area
    // A TextInput, TextField or TextEdit.
    required property Item target
    readonly property bool masked: area.target.echoMode !== undefined && area.target.echoMode !== TextInput.Normal
    readonly property bool editable: !area.target.readOnly
    // The selection when the menu opened: the menu takes the focus, which may clear it.
    property int selectionStart: 0
    property int selectionEnd: 0
    readonly property bool hasSelection: selectionEnd > selectionStart
    // An entry acted: the selection is what it left, not the one to restore.
    property bool acted: false
    readonly property alias menu: menu

    // The keys that open the menu from the keyboard.
    function opensOn(event: var): bool {
        return event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)
    }
    function openAt(x: real, y: real) {
        area.selectionStart = area.target.selectionStart
        area.selectionEnd = area.target.selectionEnd
        menu.popup(area, x, y)
    }
    // At the text cursor, as the keyboard opens it.
    function openAtCursor() {
        const cursor = area.target.cursorRectangle
        area.openAt(cursor.x, cursor.y + cursor.height)
    }
    function restoreSelection() {
        area.target.forceActiveFocus()
        area.target.select(area.selectionStart, area.selectionEnd)
    }
    function act(action: var) {
        area.acted = true
        area.restoreSelection()
        action()
    }

    anchors.fill: parent

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => {
            if (!area.target.activeFocus) {
                area.target.forceActiveFocus(Qt.MouseFocusReason)
            }
            area.openAt(eventPoint.position.x, eventPoint.position.y)
        }
    }

    component Entry: T.MenuItem {
        id: entry
        implicitWidth: Math.max(Style.menuMinimumWidth, contentItem.implicitWidth + leftPadding + rightPadding)
        implicitHeight: Style.menuItemHeight
        leftPadding: Style.toolTipInset + Style.menuInset
        rightPadding: Style.toolTipInset + Style.menuInset
        hoverEnabled: true
        Accessible.name: text
        contentItem: Text {
            text: entry.text
            color: entry.enabled ? Style.white : Style.mutedGrey
            font.family: Style.systemFamily
            font.pixelSize: Style.subheadlineSize
            verticalAlignment: Text.AlignVCenter
            // The entry itself reads its text.
            Accessible.ignored: true
        }
        background: Rectangle {
            radius: Style.smallCellRadius - Style.menuInset
            color: entry.highlighted && entry.enabled ? Style.withOpacity(Style.tint, Style.pickerSelectedFillOpacity)
                                                      : "transparent"
        }
    }

    T.Menu {
        id: menu
        objectName: area.target.objectName + "ContextMenu"
        padding: Style.menuInset
        implicitWidth: Math.max(Style.menuMinimumWidth, contentItem.implicitWidth + leftPadding + rightPadding)
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        margins: 0
        // Closed, the text has its focus and its selection back.
        onAboutToShow: area.acted = false
        onClosed: {
            if (area.acted) {
                area.target.forceActiveFocus()
            } else {
                area.restoreSelection()
            }
        }

        delegate: Entry {}
        contentItem: ListView {
            implicitHeight: contentHeight
            implicitWidth: Style.menuMinimumWidth
            model: menu.contentModel
            interactive: false
            clip: true
            currentIndex: menu.currentIndex
        }
        background: Rectangle {
            radius: Style.smallCellRadius
            color: Style.panelRaised
            border.color: Style.hairline
            border.width: Style.hairlineWidth
        }

        Entry {
            objectName: "cut"
            text: "Cut"
            enabled: area.editable && !area.masked && area.hasSelection
            onTriggered: area.act(() => area.target.cut())
        }
        Entry {
            objectName: "copy"
            text: "Copy"
            enabled: !area.masked && area.hasSelection
            onTriggered: area.act(() => area.target.copy())
        }
        Entry {
            objectName: "paste"
            text: "Paste"
            enabled: area.editable && area.target.canPaste
            onTriggered: area.act(() => area.target.paste())
        }
        Entry {
            objectName: "selectAll"
            text: "Select All"
            enabled: area.target.text.length > 0
            onTriggered: area.act(() => area.target.selectAll())
        }
    }
}
