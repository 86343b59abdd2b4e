pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Controls.Basic as Basic

// The endpoint and token field look: monospaced at the field size (the body text style, smaller,
// so a whole endpoint stays in view), inset 12, at least 50 high, on `well` in a rounded rectangle
// stroked with `hairline`. Set echoMode for the masked field. Focus rings the field in the accent.
// With `wrapsWhenIdle` the field, while it has no focus, shows its whole text (or placeholder)
// wrapped onto as many lines as it needs instead of the one line an input scrolls; never for a
// masked field.
Basic.TextField {
    id: field

    // The field's name for screen readers. Qt drops the Accessible.name of a masked field; the
    // field accessibility interface (FieldAccessible) reads this one instead.
    property string accessibleFieldName
    Accessible.name: accessibleFieldName

    property bool wrapsWhenIdle: false
    readonly property bool showsIdleText: wrapsWhenIdle && !activeFocus && echoMode === TextInput.Normal

    implicitHeight: Math.max(Style.fieldMinHeight,
                             (showsIdleText ? idleText.contentHeight : contentHeight) + topPadding + bottomPadding)
    leftPadding: Style.fieldInset
    rightPadding: Style.fieldInset
    verticalAlignment: TextInput.AlignVCenter

    font.family: Style.mono
    font.pixelSize: Style.fieldTextSize
    // While the wrapped copy shows, the input's own line is not painted under it.
    color: showsIdleText ? "transparent" : Style.white
    placeholderTextColor: showsIdleText ? "transparent" : Style.mutedGrey
    selectionColor: Style.tint
    selectedTextColor: Style.background
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText

    background: Rectangle {
        implicitHeight: Style.fieldMinHeight
        radius: Style.controlRadius
        color: Style.well
        border.color: Style.hairline
        border.width: Style.hairlineWidth
        FocusRing {
            shown: field.activeFocus
        }
    }

    // Right button, Menu key or Shift+F10: Cut, Copy, Paste, Select All (no Cut or Copy masked).
    TextContextMenu {
        id: contextMenu
        target: field
    }
    Keys.onPressed: event => {
        if (contextMenu.opensOn(event)) {
            contextMenu.openAtCursor()
            event.accepted = true
        }
    }

    Text {
        id: idleText
        objectName: field.objectName + "IdleText"
        visible: field.showsIdleText
        x: field.leftPadding
        width: field.width - field.leftPadding - field.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        text: field.text.length > 0 ? field.text : field.placeholderText
        color: field.text.length > 0 ? Style.white : Style.mutedGrey
        font: field.font
        // An address has no spaces: lines break where a character must.
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        Accessible.ignored: true
    }
}
