pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Section 03: what a tester checks first, the direct-depth caution and the two project links,
// each shown only when its address is an http(s) URL.
ColumnLayout {
    id: section
    required property string explainerAddress
    required property string feedbackAddress

    Layout.fillWidth: true
    spacing: Style.cardSpacing

    RowLayout {
        Layout.fillWidth: true
        spacing: Style.calloutSpacing
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "iphone.gen3.radiowaves.left.and.right"
            color: Style.verifiedGreen
            size: Style.subheadlineSize
            Accessible.ignored: true
        }
        Text {
            Accessible.name: text
            Layout.fillWidth: true
            text: ScreenWords.flightPlanDepthCheck
            color: Style.white
            font.family: Style.systemFamily
            font.pixelSize: Style.subheadlineSize
            wrapMode: Text.WordWrap
        }
    }
    Callout {
        symbol: "exclamationmark.shield"
        calloutColor: Style.syntheticOrange
        text: "This test measures visible surfaces only. Every result is labeled DIRECT_DEPTH and is never presented as around the corner evidence."
    }
    InstrumentPrimaryButtonStyle {
        objectName: "explainerLink"
        visible: ScreenFormat.isLinkAddress(section.explainerAddress)
        text: "Open the visual explainer"
        symbol: "safari"
        accent: Style.verifiedGreen
        Accessible.role: Accessible.Link
        Accessible.description: "Opens the Skelda NLOS explainer in your browser"
        onClicked: Qt.openUrlExternally(section.explainerAddress)
    }
    InstrumentSecondaryButtonStyle {
        objectName: "feedbackLink"
        visible: ScreenFormat.isLinkAddress(section.feedbackAddress)
        text: "Test guide and feedback"
        symbol: "bubble.left.and.exclamationmark.bubble.right"
        accent: Style.verifiedGreen
        Accessible.role: Accessible.Link
        Accessible.description: "Opens issue 1690 on GitHub"
        onClicked: Qt.openUrlExternally(section.feedbackAddress)
    }
}
