pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// One displayable track: glowing state dot, id and position, truncated confidence percent and
// the state tag, on `well`. Read by accessibility as one element.
Rectangle {
    id: row
    required property trackValue track
    readonly property trackRowText texts: ScreenFormat.trackRow(track)
    readonly property color stateColor: track.state === "degraded" ? Style.syntheticOrange : Style.signalCyan

    Layout.fillWidth: true
    implicitHeight: layout.implicitHeight + 2 * Style.wellInset
    radius: Style.controlRadius
    color: Style.well
    Accessible.role: Accessible.StaticText
    Accessible.name: texts.accessibilityLabel

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: Style.wellInset
        spacing: Style.trackRowSpacing

        Item {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: Style.trackDotSize
            implicitHeight: Style.trackDotSize
            Accessible.ignored: true
            SoftShadow {
                anchors.fill: dot
                anchors.margins: -extent
                color: Style.withOpacity(row.stateColor, Style.trackGlowOpacity)
                blurRadius: Style.trackGlowRadius
                cornerRadius: Style.trackDotSize / 2
            }
            Rectangle {
                id: dot
                anchors.fill: parent
                radius: width / 2
                color: row.stateColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Style.trackRowTextSpacing
            Text {
                objectName: "trackId"
                Layout.fillWidth: true
                text: row.track.trackId
                color: Style.white
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.trackIdSize
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                Accessible.ignored: true
            }
            Text {
                objectName: "trackPosition"
                Layout.fillWidth: true
                // Breaks only between the axes: each axis letter stays with its value, "m" with z.
                text: row.texts.position.replace(/([xyz]) /g, "$1\u00a0").replace(/ m$/, "\u00a0m")
                color: Style.detailGrey
                font.family: Style.mono
                font.weight: Style.regular
                font.pixelSize: Style.monoValueSize
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: Style.trackRowTextSpacing
            Text {
                objectName: "trackPercent"
                Layout.alignment: Qt.AlignRight
                text: row.texts.percent + "%"
                color: Style.white
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.trackPercentSize
                Accessible.ignored: true
            }
            TagPill {
                objectName: "trackState"
                Layout.alignment: Qt.AlignRight
                text: row.track.state.toUpperCase()
                tagColor: row.stateColor
                Accessible.ignored: true
            }
        }
    }
}
