pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// Frame tags and track state: mono 10 in the tag colour on a faint capsule of that colour.
Rectangle {
    id: pill

    property string text
    property color tagColor: Style.signalCyan

    implicitWidth: label.implicitWidth + 2 * Style.tagInset
    implicitHeight: Math.max(Style.pillMinHeight, label.implicitHeight)
    radius: height / 2
    color: Style.withOpacity(tagColor, Style.tagFillOpacity)
    border.color: Style.withOpacity(tagColor, Style.tagBorderOpacity)
    border.width: Style.hairlineWidth
    // One element named by its text; a group that holds the pill can hide it whole.
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: Style.tagInset
        anchors.rightMargin: Style.tagInset
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: pill.text
        color: pill.tagColor
        font.family: Style.mono
        font.weight: Style.medium
        font.pixelSize: Style.monoCaptionSize
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(Style.monoCaptionSize * Style.tagMinimumScale)
        Accessible.ignored: true
    }
}
