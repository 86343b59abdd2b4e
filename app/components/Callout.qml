pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Layouts

// A symbol tinted with the callout colour beside Outfit-Regular 12 text in `detailGrey`, inset 12,
// full width, on a faint rounded rectangle of the callout colour.
Rectangle {
    id: callout

    property string symbol
    property string text
    property color calloutColor: Style.signalCyan

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + 2 * Style.calloutInset
    implicitHeight: row.implicitHeight + 2 * Style.calloutInset
    radius: Style.controlRadius
    color: Style.withOpacity(calloutColor, Style.calloutFillOpacity)
    border.color: Style.withOpacity(calloutColor, Style.calloutBorderOpacity)
    border.width: Style.hairlineWidth

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Style.calloutInset
        spacing: Style.calloutSpacing

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: callout.symbol
            color: callout.calloutColor
            size: Style.explanationSize
        }
        Text {
            Accessible.name: text
            Layout.fillWidth: true
            text: callout.text
            color: Style.detailGrey
            font.family: Style.outfit
            font.weight: Style.regular
            font.pixelSize: Style.explanationSize
            wrapMode: Text.WordWrap
        }
    }
}
