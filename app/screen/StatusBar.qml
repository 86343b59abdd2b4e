pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// The window's bottom edge, in view at every width and scroll position: the stream's state, the
// status line with its reason, frames per second while frames may arrive and the seconds a
// validation run has left. One line where there is room, the status on a line of its own where
// there is not; the status is cut at two lines (the evidence section shows it whole).
Rectangle {
    id: bar
    required property AppModel model
    required property EvidencePresenter evidence

    readonly property string stateWord: ScreenFormat.streamValue(model.connectionState)
    readonly property string status: model.statusReason.length > 0
                                     ? model.statusMessage + " " + model.statusReason : model.statusMessage
    readonly property string rate: ScreenFormat.statusBarRate(model.connectionState, model.transportActive,
                                                              model.framesPerSecond)
    readonly property string runLeft: ScreenFormat.runTimeLeft(model.visibleDepthSession.state,
                                                                model.visibleDepthSession.metrics.phaseSecondsRemaining)
    readonly property bool oneLine: width >= Style.statusBarOneLineMinimumWidth

    implicitHeight: grid.implicitHeight + 2 * Style.statusBarVerticalInset
    color: Style.panel
    // Read as one line; its texts are its parts.
    Accessible.role: Accessible.StatusBar
    Accessible.name: [stateWord, status, rate, runLeft].filter(part => part.length > 0).join(", ")

    Rectangle {
        width: parent.width
        height: Style.hairlineWidth
        color: Style.hairline
    }

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: Style.screenSideInset
        anchors.rightMargin: Style.screenSideInset
        anchors.topMargin: Style.statusBarVerticalInset
        anchors.bottomMargin: Style.statusBarVerticalInset
        columns: 3
        columnSpacing: Style.statusBarSpacing
        rowSpacing: Style.statusBarRowSpacing

        RowLayout {
            Layout.row: 0
            Layout.column: 0
            Layout.alignment: Qt.AlignTop
            spacing: Style.chipSpacing
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: Style.chipDotSize
                implicitHeight: Style.chipDotSize
                radius: width / 2
                color: bar.evidence.streamColor
            }
            Text {
                objectName: "statusBarState"
                text: bar.stateWord
                color: bar.evidence.streamColor
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.monoCaptionSize
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "statusBarStatus"
            Layout.row: bar.oneLine ? 0 : 1
            Layout.column: bar.oneLine ? 1 : 0
            Layout.columnSpan: bar.oneLine ? 1 : 3
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: bar.status
            color: Style.white
            font.family: Style.systemFamily
            font.pixelSize: Style.captionSize
            wrapMode: Text.WordWrap
            maximumLineCount: Style.statusBarMaximumLines
            elide: Text.ElideRight
            Accessible.ignored: true
            ShortenedTextTip {
                shortened: parent
            }
        }
        Item {
            visible: !bar.oneLine
            Layout.row: 0
            Layout.column: 1
            Layout.fillWidth: true
        }
        Text {
            objectName: "statusBarRate"
            Layout.row: 0
            Layout.column: 2
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            visible: text.length > 0
            text: [bar.rate, bar.runLeft].filter(part => part.length > 0).join("  ·  ")
            color: Style.detailGrey
            font.family: Style.mono
            font.weight: Style.medium
            font.pixelSize: Style.monoCaptionSize
            Accessible.ignored: true
        }
    }
}
