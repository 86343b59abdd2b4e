pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Under the cards: what the three evidence colours mean. One accessibility element.
ColumnLayout {
    id: legend
    spacing: Style.legendSpacing
    Accessible.role: Accessible.StaticText
    Accessible.name: "EVIDENCE LEGEND, VERIFIED, UNVERIFIED, SYNTHETIC, "
                     + "A label describes evidence provenance, not certainty about the physical world."

    component LegendItem: Row {
        id: item
        property string word
        property color dotColor
        spacing: Style.legendDotSpacing
        Accessible.ignored: true
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Style.legendDotSize
            height: Style.legendDotSize
            radius: width / 2
            color: item.dotColor
            Accessible.ignored: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.word
            color: Style.detailGrey
            font.family: Style.mono
            font.weight: Style.medium
            font.pixelSize: Style.monoCaptionSize
            Accessible.ignored: true
        }
    }

    Text {
        Layout.fillWidth: true
        text: "EVIDENCE LEGEND"
        color: Style.mutedGrey
        font.family: Style.mono
        font.pixelSize: Style.caption2Size
        font.bold: true
        Accessible.ignored: true
    }
    AdaptiveFlow {
        LegendItem { word: "VERIFIED"; dotColor: Style.verifiedGreen }
        LegendItem { word: "UNVERIFIED"; dotColor: Style.cautionAmber }
        LegendItem { word: "SYNTHETIC"; dotColor: Style.syntheticOrange }
    }
    Text {
        Layout.fillWidth: true
        text: "A label describes evidence provenance, not certainty about the physical world."
        color: Style.white
        font.family: Style.systemFamily
        font.pixelSize: Style.caption2Size
        wrapMode: Text.WordWrap
        Accessible.ignored: true
    }
}
