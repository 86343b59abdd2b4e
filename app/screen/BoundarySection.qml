pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Section 07: what this client's output is and is not.
ColumnLayout {
    Layout.fillWidth: true
    spacing: Style.cardSpacing

    Callout {
        symbol: "waveform.path.ecg.rectangle"
        calloutColor: Style.signalCyan
        text: "This client visualizes validated NLOS output produced by an external transient histogram pipeline."
    }
    Callout {
        symbol: "exclamationmark.shield"
        calloutColor: Style.syntheticOrange
        text: ScreenWords.depthIsContextOnly
    }
    Text {
        Accessible.name: text
        Layout.fillWidth: true
        text: "Unknown, stale, malformed, replayed, oversized, or unauthenticated input is hidden by default."
        color: Style.white
        font.family: Style.systemFamily
        font.pixelSize: Style.captionSize
        font.bold: true
        wrapMode: Text.WordWrap
    }
}
