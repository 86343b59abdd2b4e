pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Section 02: the mode picker, its explanation, the spatial panel and one row per displayable
// track, under the panel or, with `rowsBeside`, in a column of `rowsWidth` beside it (kept
// whether or not there are rows, so the canvas keeps its size from frame to frame). `tracks` is
// the screen's displayTracks; the watermark follows the frame alone.
ColumnLayout {
    id: section
    required property var tracks
    required property string mode
    required property string watermark
    // The canvas's height: 310 in the phone column, more in the wide one.
    property real canvasHeight: Style.canvasHeight
    property bool rowsBeside: false
    property real rowsWidth: Style.wideTrackRowsWidth
    signal modeSelected(string mode)

    Layout.fillWidth: true
    spacing: Style.cardSpacing

    SegmentedPicker {
        objectName: "nlos-spatial-mode"
        title: "Spatial visualization"
        segments: [
            { text: "TRACKS", value: "targets" },
            { text: "POINT CLOUD", value: "pointCloud" }
        ]
        value: section.mode
        onSelected: value => section.modeSelected(value)
    }
    Text {
        Accessible.name: text
        objectName: "spatialExplanation"
        Layout.fillWidth: true
        text: section.mode === "pointCloud"
              ? ScreenWords.pointCloudExplanation
              : "Only validated, fresh tracks are shown. Uncertainty rings represent the reported position covariance."
        color: Style.detailGrey
        font.family: Style.outfit
        font.weight: Style.regular
        font.pixelSize: Style.explanationSize
        wrapMode: Text.WordWrap
    }
    GridLayout {
        Layout.fillWidth: true
        columns: section.rowsBeside ? 2 : 1
        columnSpacing: Style.cardSpacing
        rowSpacing: Style.cardSpacing
        SpatialPanel {
            objectName: "spatialPanel"
            Layout.alignment: Qt.AlignTop
            tracks: section.tracks
            mode: section.mode
            watermark: section.watermark
            canvasHeight: section.canvasHeight
        }
        ColumnLayout {
            objectName: "trackRowColumn"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: !section.rowsBeside
            Layout.preferredWidth: section.rowsBeside ? section.rowsWidth : -1
            Layout.maximumWidth: section.rowsBeside ? section.rowsWidth : Number.POSITIVE_INFINITY
            // No rows: nothing takes room under the panel.
            visible: section.rowsBeside || section.tracks.length > 0
            spacing: Style.cardSpacing
            // Rows follow their tracks in place: a new frame neither makes nor destroys them. A
            // row made anew for every frame is reported to screen readers as gone and new again
            // each time, many events a second that keep a reader too busy to speak.
            Repeater {
                objectName: "trackRows"
                model: TrackListModel {
                    tracks: section.tracks
                }
                delegate: TrackRow {
                    objectName: "trackRow-" + track.trackId
                }
            }
        }
    }
}
