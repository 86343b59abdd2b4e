pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// The header's evidence chip: a glowing dot in the presentation colour and its label.
RowLayout {
    id: chip
    property string label
    property color color: Style.mutedGrey
    spacing: Style.chipSpacing
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Item {
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: Style.chipDotSize
        implicitHeight: Style.chipDotSize
        Accessible.ignored: true
        SoftShadow {
            anchors.fill: dot
            anchors.margins: -extent
            color: Style.withOpacity(chip.color, Style.chipGlowOpacity)
            blurRadius: Style.chipGlowRadius
            cornerRadius: Style.chipDotSize / 2
        }
        Rectangle {
            id: dot
            anchors.fill: parent
            radius: width / 2
            color: chip.color
        }
    }
    Text {
        objectName: "statusChipLabel"
        Layout.fillWidth: true
        text: chip.label
        color: chip.color
        font.family: Style.mono
        font.weight: Style.medium
        font.pixelSize: Style.monoLabelSize
        wrapMode: Text.WordWrap
        maximumLineCount: Style.chipMaximumLines
        elide: Text.ElideRight
        Accessible.ignored: true
        ShortenedTextTip {
            shortened: parent
        }
    }
}
