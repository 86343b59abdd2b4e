pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// The application's only screen: a dark, vertically scrolling instrument panel over the one
// AppModel. Top to bottom: the hero, seven numbered section cards and the evidence legend. It
// decides only what to show; tracks are hidden unless the frame may be shown as evidence.
Item {
    id: view
    required property AppModel model
    // The project's pages; a link is shown only for an http(s) address with a host.
    property string explainerAddress: ProjectLinks.explainer
    property string feedbackAddress: ProjectLinks.feedback

    // View state, for the life of the screen only (the panel's three bindings live in the panel).
    property alias exportConsent: validationView.exportConsent
    property alias diagnosticURL: validationView.diagnosticURL
    property alias exportError: validationView.exportError
    property string spatialMode: "targets"

    readonly property var displayTracks: ScreenFormat.displayTracks(model.connectionState, model.frame)
    readonly property alias evidence: evidence

    implicitWidth: Style.contentMaximumWidth
    implicitHeight: content.implicitHeight

    EvidencePresenter {
        id: evidence
        connectionState: view.model.connectionState
        frame: view.model.frame
        statusMessage: view.model.statusMessage
        transportActive: view.model.transportActive
    }

    // Scene phase: no stream and no validation run survive the application leaving the
    // foreground; becoming active again changes nothing (the user reconnects by hand).
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state !== Qt.ApplicationActive) {
                view.model.leaveForeground()
            }
        }
    }
    Connections {
        target: view.Window.window
        function onVisibilityChanged() {
            const visibility = view.Window.window.visibility
            if (visibility === Window.Minimized || visibility === Window.Hidden) {
                view.model.leaveForeground()
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Style.background
    }
    InstrumentGrid {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        // Bound rather than anchored: anchors resolve only after the content has been laid out
        // once at width 0, and a text wrapped at that width can keep its height.
        width: view.width
        height: view.height
        contentWidth: width
        contentHeight: content.implicitHeight + Style.screenTopInset + Style.screenBottomInset
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        T.ScrollIndicator.vertical: T.ScrollIndicator {
            id: indicator
            padding: Style.hairlineWidth
            contentItem: Rectangle {
                implicitWidth: Style.scrollIndicatorWidth
                radius: width / 2
                color: Style.mutedGrey
                opacity: indicator.active ? 1 : 0
                Behavior on opacity { NumberAnimation {} }
            }
        }

        // A positioner, not a layout: every part takes the column's width by binding from the
        // start, so no text is ever wrapped against a transient width.
        Column {
            id: content
            objectName: "content"
            x: Math.round((scroller.width - width) / 2)
            y: Style.screenTopInset
            width: Math.max(0, Math.min(scroller.width - 2 * Style.screenSideInset, Style.contentMaximumWidth))
            spacing: Style.screenSpacing

            Item {
                width: content.width
                height: hero.implicitHeight + Style.heroTopInset
                HeroHeader {
                    id: hero
                    y: Style.heroTopInset
                    width: parent.width
                    evidence: evidence
                    connectionState: view.model.connectionState
                }
            }

            SectionCard {
                width: content.width
                objectName: "section01"
                index: "01 / EVIDENCE"
                accent: evidence.color
                title: "Current signal state"
                EvidenceSection {
                    evidence: evidence
                    statusMessage: view.model.statusMessage
                    frame: view.model.frame
                }
            }
            SectionCard {
                width: content.width
                objectName: "section02"
                index: "02 / SPATIAL"
                accent: Style.signalCyan
                title: "Hidden target hypotheses"
                SpatialSection {
                    tracks: view.displayTracks
                    mode: view.spatialMode
                    watermark: view.model.frame.watermark
                    onModeSelected: mode => view.spatialMode = mode
                }
            }
            SectionCard {
                width: content.width
                objectName: "section03"
                index: "03 / BETA"
                accent: Style.verifiedGreen
                title: "Tester flight plan"
                FlightPlanSection {
                    explainerAddress: view.explainerAddress
                    feedbackAddress: view.feedbackAddress
                }
            }
            SectionCard {
                width: content.width
                objectName: "section04"
                index: "04 / DEVICE"
                accent: Style.syntheticOrange
                title: "Visible depth validation"
                VisibleDepthValidationView {
                    id: validationView
                    objectName: "validationView"
                    session: view.model.visibleDepthSession
                    feedbackAddress: view.feedbackAddress
                    start: function () { view.model.startVisibleDepthValidation() }
                    cancel: function () { view.model.visibleDepthSession.cancel() }
                    prepareExport: function (consent) { return view.model.prepareDiagnosticExport(consent) }
                }
            }
            SectionCard {
                width: content.width
                objectName: "section05"
                index: "05 / TRANSPORT"
                accent: Style.signalCyan
                title: "Authenticated stream"
                TransportSection {
                    model: view.model
                }
            }
            SectionCard {
                width: content.width
                objectName: "section06"
                index: "06 / CAPABILITY"
                accent: Style.replayBlue
                title: ScreenWords.capabilityProbeTitle
                CapabilitySection {
                    capabilities: view.model.capabilities
                }
            }
            SectionCard {
                width: content.width
                objectName: "section07"
                index: "07 / BOUNDARY"
                accent: Style.syntheticOrange
                title: "Interpretation boundary"
                BoundarySection {}
            }
            EvidenceLegend {
                objectName: "evidenceLegend"
                x: Style.legendInset
                width: content.width - 2 * Style.legendInset
            }
        }
    }
}
