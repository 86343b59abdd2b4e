pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Controls.Basic as Basic

// The endpoint and token field look: body text style, monospaced, inset 12, at least 50 high,
// on `well` in a rounded rectangle stroked with `hairline`. Set echoMode for the masked field.
// Focus rings the field in the accent.
Basic.TextField {
    id: field

    // The field's name for screen readers. Qt drops the Accessible.name of a masked field; the
    // masked-field accessibility interface (MaskedFieldAccessible) reads this one instead.
    property string accessibleFieldName
    Accessible.name: accessibleFieldName

    implicitHeight: Math.max(Style.fieldMinHeight, contentHeight + topPadding + bottomPadding)
    leftPadding: Style.fieldInset
    rightPadding: Style.fieldInset
    verticalAlignment: TextInput.AlignVCenter

    font.family: Style.systemMonospaceFamily
    font.pixelSize: Style.bodySize
    color: Style.white
    placeholderTextColor: Style.mutedGrey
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
}
