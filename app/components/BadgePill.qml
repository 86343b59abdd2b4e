pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// "DIRECT_DEPTH": caption-2 style, bold, monospaced, in the badge colour on a faint capsule.
Rectangle {
    id: badge

    property string text
    property color badgeColor: Style.syntheticOrange

    implicitWidth: label.implicitWidth + 2 * Style.badgeInset
    implicitHeight: Math.max(Style.pillMinHeight, label.implicitHeight)
    radius: height / 2
    color: Style.withOpacity(badgeColor, Style.tagFillOpacity)
    border.color: Style.withOpacity(badgeColor, Style.badgeBorderOpacity)
    border.width: Style.hairlineWidth

    Text {
        Accessible.name: text
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: badge.badgeColor
        font.family: Style.mono
        font.pixelSize: Style.caption2Size
        font.bold: true
    }
}
