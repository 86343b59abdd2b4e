pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Skelda.App

// The screen's tooltip: the whole text of a shortened control, or what a short control stands for,
// after the desktop's pause, above its control in the raised panel colour.
T.ToolTip {
    id: tip

    x: (parent ? (parent.width - implicitWidth) / 2 : 0)
    y: -implicitHeight - Style.menuInset
    delay: Style.toolTipDelay
    margins: Style.menuInset
    padding: Style.toolTipInset
    implicitWidth: Math.min(Style.toolTipMaximumWidth, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    // Not on Esc, which belongs to what has the focus (it cancels a running self-check).
    closePolicy: T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        color: Style.white
        font.family: Style.systemFamily
        font.pixelSize: Style.captionSize
        wrapMode: Text.WordWrap
        // The tooltip itself reads the text.
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: Style.smallCellRadius
        color: Style.panelRaised
        border.color: Style.hairline
        border.width: Style.hairlineWidth
    }
}
