pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// The stream-health card, after the transport: frames accepted and rejected (by kind, with the
// time of each kind's last), the last rejection's reason in full, frames per second, capture →
// shown of the last frame and the session's time left. The model publishes the figures at most
// four times a second; each line is read as one group, "Frames accepted, 1200".
ColumnLayout {
    id: section
    // AppModel.streamHealth (StreamHealthValue).
    required property var health

    Layout.fillWidth: true
    spacing: Style.cardSpacing

    Rectangle {
        objectName: "streamHealthList"
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight
        radius: Style.controlRadius
        color: Style.well
        ColumnLayout {
            id: rows
            width: parent.width
            spacing: 0
            Repeater {
                id: lines
                model: ScreenFormat.streamHealthLines(section.health)
                delegate: ListRow {
                    id: line
                    required property var modelData
                    required property int index
                    objectName: "health-" + modelData.key
                    Layout.fillWidth: true
                    showsRule: index < lines.count - 1
                    Accessible.name: modelData.accessibleName
                    Text {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: Math.round(rows.width * 0.4)
                        text: line.modelData.label
                        color: Style.detailGrey
                        font.family: Style.outfit
                        font.weight: Style.regular
                        font.pixelSize: Style.captionSize
                        wrapMode: Text.WordWrap
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "value"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        horizontalAlignment: Text.AlignRight
                        text: line.modelData.value
                        color: Style.white
                        font.family: Style.mono
                        font.weight: Style.medium
                        font.pixelSize: Style.monoLabelSize
                        wrapMode: Text.WordWrap
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
