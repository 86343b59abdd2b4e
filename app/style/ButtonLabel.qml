pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// The label of the instrument buttons: an optional symbol and the text, centred, clipped to the
// button.
Item {
    id: label

    property string text
    property string symbol
    property font font
    property color color
    // The caption shows less than its whole text (elided at its second line).
    readonly property bool truncated: caption.truncated

    // From the natural sizes, so a narrowed label never feeds back into its own width.
    implicitWidth: (icon.visible ? icon.implicitWidth + row.spacing : 0) + caption.implicitWidth
    implicitHeight: Math.max(icon.visible ? icon.implicitHeight : 0, caption.implicitHeight)
    clip: true

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, label.width)
        spacing: Style.buttonSymbolSpacing

        SymbolIcon {
            id: icon
            visible: label.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: label.symbol
            color: label.color
            size: label.font.pixelSize
        }
        Text {
            id: caption
            anchors.verticalCenter: parent.verticalCenter
            // As wide as its widest wrapped line, so the symbol stays beside the words.
            width: Math.min(Math.ceil(wrapProbe.contentWidth), wrapProbe.width)
            text: label.text
            font: label.font
            color: label.color
            // A label too long for a narrow screen wraps onto a second line before it is elided.
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }

    // The caption laid out at the room it has, unseen: its widest line is the caption's width.
    Text {
        id: wrapProbe
        visible: false
        width: Math.max(0, Math.min(caption.implicitWidth, label.width - (icon.visible ? icon.width + row.spacing : 0)))
        text: label.text
        font: label.font
        wrapMode: Text.WordWrap
        maximumLineCount: 2
    }
}
