pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// "01 / EVIDENCE": a glowing bar in the section colour, then the index text in that colour.
Row {
    id: indexLabel

    property string text
    property color color: Style.signalCyan

    spacing: Style.indexBarSpacing

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: Style.indexBarWidth
        height: Style.indexBarHeight

        SoftShadow {
            anchors.fill: bar
            anchors.margins: -extent
            color: Style.withOpacity(indexLabel.color, Style.indexGlowOpacity)
            blurRadius: Style.indexGlowRadius
        }
        Rectangle {
            id: bar
            anchors.fill: parent
            color: indexLabel.color
        }
    }
    Text {
        Accessible.name: text
        anchors.verticalCenter: parent.verticalCenter
        text: indexLabel.text
        color: indexLabel.color
        font.family: Style.mono
        font.weight: Style.medium
        font.pixelSize: Style.monoCaptionSize
        font.letterSpacing: Style.indexTracking
    }
}
