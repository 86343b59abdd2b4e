pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Controls.Basic as Basic

// The endpoint and token field look: body text style, monospaced, inset 12, at least 50 high,
// on `well` in a rounded rectangle stroked with `hairline`. Set echoMode for the masked field.
Basic.TextField {
    id: field

    implicitHeight: Math.max(Style.fieldMinHeight, contentHeight + topPadding + bottomPadding)
    leftPadding: Style.fieldInset
    rightPadding: Style.fieldInset
    verticalAlignment: TextInput.AlignVCenter

    font.family: Style.mono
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
    }
}
