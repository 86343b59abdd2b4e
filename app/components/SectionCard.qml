pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Layouts

// A numbered section of the screen: index label and title over the content, inset 16, on `panel`
// with a hairline border and a soft black shadow. Children become the content, stacked leading
// with spacing 14 (give them Layout.fillWidth for full width).
Item {
    id: card

    property string index          // "01 / EVIDENCE"
    property color accent: Style.signalCyan
    property string title
    default property alias content: contentColumn.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 2 * Style.cardInset
    implicitHeight: column.implicitHeight + 2 * Style.cardInset

    SoftShadow {
        anchors.fill: parent
        anchors.margins: -extent
        color: Style.withOpacity(Style.black, Style.cardShadowOpacity)
        blurRadius: Style.cardShadowRadius
        offsetY: Style.cardShadowOffset
        cornerRadius: Style.cardRadius
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        radius: Style.cardRadius
        color: Style.panel
        border.color: Style.hairline
        border.width: Style.hairlineWidth
    }

    // The title's words one to a line, unwrapped: its width is the widest word's.
    Text {
        id: wordProbe
        visible: false
        text: card.title.split(" ").join("\n")
        font.family: Style.outfit
        font.weight: Style.medium
        font.pixelSize: Style.sectionTitleSize
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Style.cardInset
        spacing: Style.cardSpacing

        // The title beside the index label while its longest word fits there, under it
        // otherwise; a word too long even for the full width shrinks the title until it fits.
        GridLayout {
            id: header
            readonly property real widestWord: wordProbe.implicitWidth
            readonly property bool titleBeside: indexLabel.implicitWidth + columnSpacing + widestWord <= width
            readonly property real titleRoom: titleBeside ? width - indexLabel.implicitWidth - columnSpacing : width
            Layout.fillWidth: true
            columns: titleBeside ? 2 : 1
            columnSpacing: Style.cardHeaderSpacing
            rowSpacing: Style.cardHeaderSpacing

            SectionIndexLabel {
                id: indexLabel
                Layout.alignment: Qt.AlignVCenter
                text: card.index
                color: card.accent
            }
            Text {
                objectName: "cardTitle"
                Accessible.name: text
                Layout.fillWidth: true
                text: card.title
                color: Style.white
                font.family: Style.outfit
                font.weight: Style.medium
                font.pixelSize: header.widestWord <= 0 ? Style.sectionTitleSize
                    : Style.sectionTitleSize * Math.min(1, (header.titleRoom - 1) / header.widestWord)
                wrapMode: Text.WordWrap
            }
        }
        ColumnLayout {
            id: contentColumn
            Layout.fillWidth: true
            spacing: Style.cardSpacing
        }
    }
}
