pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Layouts

// The spatial section's panel, back to front: the track canvas (with its faint cyan shadow), the
// empty state when no track may be shown, and the watermark of a replayed or synthetic frame.
Item {
    id: panel

    // The tracks the screen may show (a list of TrackValue) and the canvas mode ("targets" or "pointCloud").
    property var tracks: []
    property string mode: "targets"
    // The current frame's watermark as received; empty when the frame has none.
    property string watermark: ""

    readonly property alias canvas: canvas
    readonly property bool showsEmptyState: canvas.tracks.length === 0

    // "SYNTHETIC" -> "Synthetic": each word capitalised, the rest lower case.
    function capitalisedWords(text: string): string {
        return text.split(" ").map(word => word.length === 0
                                   ? word : word.charAt(0).toUpperCase() + word.slice(1).toLowerCase()).join(" ")
    }

    // The drawing's height: the phone's 310 points, or more where the window gives room.
    property real canvasHeight: Style.canvasHeight

    Layout.fillWidth: true
    implicitHeight: canvasHeight

    SoftShadow {
        anchors.fill: canvas
        anchors.margins: -extent
        color: Style.withOpacity(Style.systemCyan, Style.canvasShadowOpacity)
        blurRadius: Style.canvasShadowRadius
        cornerRadius: Style.canvasRadius
    }

    TrackCanvas {
        id: canvas
        anchors.fill: parent
        tracks: panel.tracks
        mode: panel.mode
    }

    Rectangle {
        id: emptyState
        objectName: "emptyState"
        visible: panel.showsEmptyState
        anchors.centerIn: parent
        width: emptyColumn.implicitWidth + 2 * Style.emptyStateHorizontalInset
        height: emptyColumn.implicitHeight + 2 * Style.emptyStateVerticalInset
        radius: height / 2
        color: Style.withOpacity(Style.background, Style.emptyStateFillOpacity)
        border.color: Style.hairline
        border.width: Style.hairlineWidth

        Column {
            id: emptyColumn
            anchors.centerIn: parent
            spacing: Style.emptyStateSpacing

            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "scope"
                color: Style.mutedGrey
                size: Style.title2Size
            }
            Text {
                Accessible.name: text
                anchors.horizontalCenter: parent.horizontalCenter
                text: "NO DISPLAYABLE TRACKS"
                color: Style.mutedGrey
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.monoLabelSize
            }
        }
    }

    // Last, so the one mark that tells a replayed or synthetic frame from a live one lies above
    // the canvas and the empty state.
    Text {
        id: watermarkText
        objectName: "watermark"
        visible: panel.watermark.length > 0
        anchors.centerIn: parent
        rotation: Style.watermarkRotation
        text: panel.watermark
        color: Style.withOpacity(Style.syntheticOrange, Style.watermarkOpacity)
        font.family: Style.outfit
        font.weight: Style.bold
        font.pixelSize: Style.watermarkSize
        font.letterSpacing: Style.watermarkTracking
        Accessible.role: Accessible.StaticText
        Accessible.name: panel.capitalisedWords(panel.watermark) + " evidence watermark"
    }
}
