pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Layouts

// An outlined full-width button in `accent`: fill 0.06 (0.12 pressed), border 0.42, text in accent.
// Pressing changes nothing else; a disabled button is dimmed only where the screen says so.
InstrumentButton {
    id: control

    property color accent: Style.signalCyan
    // Optional symbol before the text (SymbolCatalog name).
    property string symbol: ""

    readonly property color fillColor: Style.withOpacity(accent, down ? Style.secondaryPressedFillOpacity
                                                                      : Style.secondaryFillOpacity)
    readonly property color borderColor: Style.withOpacity(accent, Style.secondaryBorderOpacity)

    Layout.fillWidth: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(Style.buttonMinHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: Style.buttonInset
    rightPadding: Style.buttonInset
    topPadding: 0
    bottomPadding: 0

    font.family: Style.systemFamily
    font.pixelSize: Style.subheadlineSize
    font.bold: true

    toolTip: label.truncated ? text : ""

    contentItem: ButtonLabel {
        id: label
        text: control.text
        symbol: control.symbol
        font: control.font
        color: control.accent
    }

    background: Rectangle {
        implicitHeight: Style.buttonMinHeight
        radius: Style.controlRadius
        color: control.fillColor
        border.color: control.borderColor
        border.width: Style.hairlineWidth
    }
}
