pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Layouts

// A filled full-width button in `accent`: fill 1 (0.72 pressed), shadow 0.22 (0.08 pressed).
// Pressing changes nothing else; a disabled button is dimmed only where the screen says so.
InstrumentButton {
    id: control

    property color accent: Style.signalCyan
    // Optional symbol before the text (SymbolCatalog name).
    property string symbol: ""

    readonly property color fillColor: Style.withOpacity(accent, down ? Style.buttonPressedFillOpacity
                                                                      : Style.buttonFillOpacity)
    readonly property color shadowColor: Style.withOpacity(accent, down ? Style.buttonPressedShadowOpacity
                                                                        : Style.buttonShadowOpacity)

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
        color: Style.background
    }

    background: Item {
        implicitHeight: Style.buttonMinHeight

        SoftShadow {
            id: shadow
            anchors.fill: parent
            anchors.margins: -extent
            color: control.shadowColor
            blurRadius: Style.buttonShadowRadius
            offsetY: Style.buttonShadowOffset
            cornerRadius: Style.controlRadius
        }
        Rectangle {
            anchors.fill: parent
            radius: Style.controlRadius
            color: control.fillColor
        }
    }
}
