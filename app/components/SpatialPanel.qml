pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Layouts

// The spatial section's panel, back to front: the track canvas (with its faint cyan shadow), which
// draws the watermark of a replayed or synthetic frame under all its texts, and the empty state
// when no track may be shown, under the watermark then, so neither covers the other.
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
        watermark: panel.watermark
    }

    // The watermark as the canvas draws it (same face, size, tracking and turn), for its place
    // and for screen readers; it paints nothing itself.
    TextMetrics {
        id: watermarkMetrics
        text: panel.watermark
        font.family: Style.outfit
        font.weight: Style.bold
        font.pixelSize: Style.watermarkSize * canvas.textScale
        font.letterSpacing: Style.watermarkTracking * canvas.textScale
    }
    Item {
        id: watermarkMark
        objectName: "watermark"
        readonly property string text: panel.watermark
        visible: panel.watermark.length > 0
        x: canvas.watermarkCentre.x - width / 2
        y: canvas.watermarkCentre.y - height / 2
        width: watermarkMetrics.advanceWidth
        height: watermarkMetrics.height
        rotation: Style.watermarkRotation
        // The lowest point of the turned box, in the panel.
        readonly property real lowestY: canvas.watermarkCentre.y
            + (width * Math.abs(Math.sin(rotation * Math.PI / 180)) + height * Math.cos(rotation * Math.PI / 180)) / 2
        Accessible.role: Accessible.StaticText
        Accessible.name: panel.capitalisedWords(panel.watermark) + " evidence watermark"
    }

    Rectangle {
        id: emptyState
        objectName: "emptyState"
        visible: panel.showsEmptyState
        anchors.horizontalCenter: parent.horizontalCenter
        // Centred, or under the watermark when there is one.
        y: Math.max((panel.height - height) / 2,
                    watermarkMark.visible ? watermarkMark.lowestY + Style.emptyStateSpacing : 0)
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
}
