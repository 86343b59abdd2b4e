pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Section 02: the mode picker, its explanation, the spatial panel and one row per displayable
// track. `tracks` is the screen's displayTracks; the watermark follows the frame alone.
ColumnLayout {
    id: section
    required property var tracks
    required property string mode
    required property string watermark
    // The canvas's height: 310 in the phone column, more in the wide one.
    property real canvasHeight: Style.canvasHeight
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
    SpatialPanel {
        objectName: "spatialPanel"
        tracks: section.tracks
        mode: section.mode
        watermark: section.watermark
        canvasHeight: section.canvasHeight
    }
    // Rows follow their tracks in place: a new frame neither makes nor destroys them. A row made
    // anew for every frame is reported to screen readers as gone and new again each time, many
    // events a second that keep a reader too busy to speak.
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
