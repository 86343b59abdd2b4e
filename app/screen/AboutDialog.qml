pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// About Skelda NLOS (F1, or the header's About link): the version this build names, the project's
// pages, and every third-party part the program carries with its copyright and licence, read from
// the copyright file the package installs; the licences' full texts one press away. Esc or Close
// closes it; the keyboard focus starts on Close and stays inside until it closes.
T.Popup {
    id: about
    // "0.1.0 (f3f607f)": the project's version with the build's description.
    required property string version
    property string explainerAddress
    property string feedbackAddress
    property bool licenceTextsShown: false
    readonly property bool hasLinks: ScreenFormat.isLinkAddress(explainerAddress)
                                     || ScreenFormat.isLinkAddress(feedbackAddress)

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(Style.aboutMaximumWidth, parent.width - 2 * Style.screenSideInset) : Style.aboutMaximumWidth
    height: parent ? Math.min(implicitHeight, parent.height - 2 * Style.screenSideInset) : implicitHeight
    implicitHeight: column.implicitHeight + topPadding + bottomPadding
    padding: Style.cardInset
    onAboutToShow: closeButton.forceActiveFocus(Qt.OtherFocusReason)
    onClosed: licenceTextsShown = false

    T.Overlay.modal: Rectangle {
        color: Style.withOpacity(Style.background, Style.aboutScrimOpacity)
    }
    background: Rectangle {
        radius: Style.cardRadius
        color: Style.panel
        border.color: Style.hairline
        border.width: Style.hairlineWidth
    }

    component Caption: Text {
        Layout.fillWidth: true
        color: Style.mutedGrey
        font.family: Style.mono
        font.pixelSize: Style.caption2Size
        font.bold: true
        font.letterSpacing: Style.captionTracking
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component PageLink: InstrumentButton {
        id: link
        property string address
        visible: ScreenFormat.isLinkAddress(address)
        Layout.fillWidth: true
        implicitHeight: Math.max(Style.textButtonMinHeight, implicitContentHeight)
        Accessible.role: Accessible.Link
        Accessible.description: address
        toolTip: address
        onClicked: Qt.openUrlExternally(address)
        contentItem: Text {
            text: link.text
            color: Style.tint
            font.family: Style.systemFamily
            font.pixelSize: Style.subheadlineSize
            font.bold: true
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }
    }

    contentItem: Flickable {
        id: scroller
        objectName: "aboutScroller"
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: "About Skelda NLOS"
        T.ScrollBar.vertical: T.ScrollBar {
            visible: scroller.contentHeight > scroller.height
            policy: T.ScrollBar.AlwaysOn
            contentItem: Rectangle {
                implicitWidth: Style.scrollBarWidth
                radius: width / 2
                color: Style.mutedGrey
            }
        }

        WheelLines {
            flickable: scroller
        }

        ColumnLayout {
            id: column
            width: scroller.width - Style.scrollBarWidth
            spacing: Style.aboutSpacing

            Text {
                objectName: "aboutTitle"
                Layout.fillWidth: true
                text: "Skelda NLOS"
                color: Style.white
                font.family: Style.outfit
                font.weight: Style.bold
                font.pixelSize: Style.title2Size
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SelectableText {
                objectName: "aboutVersion"
                Layout.fillWidth: true
                text: "Version " + about.version
                color: Style.white
                font.family: Style.mono
                font.pixelSize: Style.captionSize
            }
            Text {
                Layout.fillWidth: true
                text: "Field client for an NLOS imaging pipeline's evidence stream: it shows only validated, fresh "
                      + "tracks with their provenance and evidence level, and checks the depth camera's own "
                      + "visible depth."
                color: Style.detailGrey
                font.family: Style.systemFamily
                font.pixelSize: Style.captionSize
                wrapMode: Text.WordWrap
                Accessible.name: text
            }
            PageLink {
                objectName: "aboutExplainerLink"
                text: "Open the visual explainer"
                address: about.explainerAddress
            }
            PageLink {
                objectName: "aboutFeedbackLink"
                text: "Test guide and feedback"
                address: about.feedbackAddress
            }
            Text {
                visible: !about.hasLinks
                Layout.fillWidth: true
                text: "This build names no project pages."
                color: Style.detailGrey
                font.family: Style.systemFamily
                font.pixelSize: Style.captionSize
                wrapMode: Text.WordWrap
                Accessible.name: text
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Style.hairlineWidth
                color: Style.hairline
            }
            Caption { text: "BUNDLED FONTS, ICONS AND LIBRARIES" }
            Repeater {
                model: AboutInformation.components
                delegate: ColumnLayout {
                    id: component
                    required property var modelData
                    objectName: "aboutComponent"
                    Layout.fillWidth: true
                    spacing: Style.groupSpacing
                    // Read as one line: the part, its kind and its licence, then its copyright.
                    Text {
                        Layout.fillWidth: true
                        text: component.modelData.name + "  ·  " + component.modelData.kind + "  ·  "
                              + component.modelData.licenceName
                        color: Style.white
                        font.family: Style.systemFamily
                        font.pixelSize: Style.subheadlineSize
                        font.bold: true
                        wrapMode: Text.WordWrap
                        Accessible.name: component.modelData.name + ", " + component.modelData.kind + ", "
                                         + component.modelData.licenceName
                    }
                    SelectableText {
                        Layout.fillWidth: true
                        text: component.modelData.copyright
                        color: Style.detailGrey
                        font.family: Style.systemFamily
                        font.pixelSize: Style.captionSize
                        wrapMode: TextEdit.WordWrap
                    }
                }
            }
            InstrumentSecondaryButtonStyle {
                objectName: "aboutLicenceTextsButton"
                text: about.licenceTextsShown ? "Hide the licence texts" : "Show the licence texts"
                accent: Style.signalCyan
                onClicked: about.licenceTextsShown = !about.licenceTextsShown
            }
            SelectableText {
                objectName: "aboutLicenceTexts"
                visible: about.licenceTextsShown
                Layout.fillWidth: true
                text: AboutInformation.licenceTexts
                color: Style.detailGrey
                font.family: Style.mono
                font.pixelSize: Style.caption2Size
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            }
            InstrumentPrimaryButtonStyle {
                id: closeButton
                objectName: "aboutCloseButton"
                text: "Close"
                accent: Style.signalCyan
                onClicked: about.close()
            }
        }
    }
}
