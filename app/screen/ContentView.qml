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

    // What a screen reader hears as it happens, wherever the keyboard focus is: the status line,
    // the evidence of a connection's frames and the validation run, each change once.
    ScreenAnnouncements {
        statusMessage: view.model.statusMessage
        statusReason: view.model.statusReason
        connectionState: view.model.connectionState
        frame: view.model.frame
        runState: view.model.visibleDepthSession.state
        validationMessage: view.model.visibleDepthSession.statusMessage
        phaseSecondsRemaining: view.model.visibleDepthSession.metrics.phaseSecondsRemaining
        onAnnouncement: text => announcer.announce(text)
    }
    Announcer {
        id: announcer
        objectName: "announcer"
    }

    // Scene phase: no stream and no validation run survive the window leaving the user's view
    // (minimised, hidden, closed, the session locked); another window taking the focus is not
    // leaving it. Becoming visible again changes nothing (the user reconnects by hand).
    ScenePhase {
        id: scenePhase
        window: view.Window.window
        onForegroundChanged: {
            if (!foreground) {
                view.model.leaveForeground()
            }
        }
    }

    // The keyboard scrolls the page: arrows by a line, PageUp/PageDown by a window, Home/End to
    // the ends. Keys a focused control uses (a field's Home and End) never get here.
    focus: true
    Keys.onPressed: event => {
        const page = Math.max(Style.scrollLineStep, scroller.height - Style.scrollPageOverlap)
        const steps = {
            [Qt.Key_Up]: -Style.scrollLineStep,
            [Qt.Key_Down]: Style.scrollLineStep,
            [Qt.Key_PageUp]: -page,
            [Qt.Key_PageDown]: page,
            [Qt.Key_Home]: -scroller.contentHeight,
            [Qt.Key_End]: scroller.contentHeight
        }
        if (event.modifiers === Qt.NoModifier && steps[event.key] !== undefined) {
            view.scrollBy(steps[event.key])
            event.accepted = true
        }
    }

    function scrollBy(delta: real) {
        const bottom = Math.max(0, scroller.contentHeight - scroller.height)
        scroller.contentY = Math.max(0, Math.min(bottom, scroller.contentY + delta))
    }

    // Keeps the control that took the keyboard focus in view, with some room around it.
    function reveal(item: Item) {
        let ancestor = item
        while (ancestor && ancestor !== content) {
            ancestor = ancestor.parent
        }
        if (!ancestor) {
            return
        }
        const area = item.mapToItem(content, 0, 0, item.width, item.height)
        const top = content.y + area.y - Style.focusScrollMargin
        const bottom = content.y + area.y + area.height + Style.focusScrollMargin
        if (top < scroller.contentY) {
            view.scrollBy(top - scroller.contentY)
        } else if (bottom > scroller.contentY + scroller.height) {
            view.scrollBy(Math.min(bottom - scroller.contentY - scroller.height, top - scroller.contentY))
        }
    }
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            view.reveal(view.Window.activeFocusItem)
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

        // A desktop scroll bar: draggable, shown whenever the page is taller than the window.
        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            objectName: "scrollBar"
            padding: Style.scrollBarPadding
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            minimumSize: scroller.height > 0 ? Math.min(1, Style.scrollBarMinimumThumb / scroller.height) : 0
            visible: scroller.contentHeight > scroller.height
            policy: T.ScrollBar.AlwaysOn
            Accessible.name: "Page scroll position"
            contentItem: Rectangle {
                implicitWidth: Style.scrollBarWidth
                radius: width / 2
                color: scrollBar.pressed ? Style.tint : Style.mutedGrey
                opacity: scrollBar.pressed || scrollBar.hovered ? 1 : Style.scrollBarIdleOpacity
            }
        }

        // Placed by bindings, not a layout: every part takes its column's width by binding from
        // the start, so no text is ever wrapped against a transient width. Narrow windows stack
        // the hero, the seven cards and the legend in one phone column; from
        // Style.wideLayoutMinimumWidth the evidence, the spatial canvas and the legend fill a wide
        // left column and transport, validation, capability, flight plan and boundary a right one.
        Item {
            id: content
            objectName: "content"
            readonly property bool wide: scroller.width >= Style.wideLayoutMinimumWidth
            readonly property real sideWidth: wide
                ? Math.max(Style.wideSideColumnMinimumWidth,
                           Math.min(Style.wideSideColumnMaximumWidth, width * Style.wideSideColumnFraction))
                : width
            readonly property real mainWidth: wide ? width - sideWidth - Style.screenSpacing : width
            readonly property real sideX: wide ? mainWidth + Style.screenSpacing : 0
            // Square-ish in the wide column, never taller than the window leaves room for.
            readonly property real canvasHeight: wide
                ? Math.max(Style.canvasHeight, Math.min(mainWidth - 2 * Style.cardInset,
                                                        view.height - Style.wideCanvasWindowMargin))
                : Style.canvasHeight

            // The top of every part and the height of the whole, from the parts' heights alone
            // (never from each other's positions, so switching layouts cannot loop).
            readonly property var positions: {
                const columns = wide
                    ? [[section01, section02, legend], [section05, section04, section06, section03, section07]]
                    : [[section01, section02, section03, section04, section05, section06, section07, legend]]
                const top = heroBox.height + Style.screenSpacing
                const result = { bottom: heroBox.height }
                for (const column of columns) {
                    let y = top
                    for (const part of column) {
                        result[part.objectName] = y
                        y += part.height + Style.screenSpacing
                    }
                    result.bottom = Math.max(result.bottom, y - Style.screenSpacing)
                }
                return result
            }

            x: Math.round((scroller.width - width) / 2)
            y: Style.screenTopInset
            width: Math.max(0, Math.min(scroller.width - 2 * Style.screenSideInset,
                                        wide ? Style.wideContentMaximumWidth : Style.contentMaximumWidth))
            implicitHeight: positions.bottom
            height: implicitHeight

            Item {
                id: heroBox
                width: content.width
                height: hero.implicitHeight + Style.heroTopInset
                HeroHeader {
                    id: hero
                    y: Style.heroTopInset
                    width: parent.width
                    compact: content.wide
                    sideWidth: content.sideWidth
                    evidence: evidence
                    connectionState: view.model.connectionState
                }
            }

            SectionCard {
                id: section01
                x: 0
                y: content.positions.section01
                width: content.mainWidth
                objectName: "section01"
                index: "01 / EVIDENCE"
                accent: evidence.color
                title: "Current signal state"
                EvidenceSection {
                    evidence: evidence
                    statusMessage: view.model.statusMessage
                    statusReason: view.model.statusReason
                    frame: view.model.frame
                }
            }
            SectionCard {
                id: section02
                x: 0
                y: content.positions.section02
                width: content.mainWidth
                objectName: "section02"
                index: "02 / SPATIAL"
                accent: Style.signalCyan
                title: "Hidden target hypotheses"
                SpatialSection {
                    tracks: view.displayTracks
                    mode: view.spatialMode
                    watermark: view.model.frame.watermark
                    canvasHeight: content.canvasHeight
                    onModeSelected: mode => view.spatialMode = mode
                }
            }
            SectionCard {
                id: section03
                x: content.sideX
                y: content.positions.section03
                width: content.sideWidth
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
                id: section04
                x: content.sideX
                y: content.positions.section04
                width: content.sideWidth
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
                    openFolder: function (file) { return view.model.openDiagnosticFolder(file) }
                }
            }
            SectionCard {
                id: section05
                x: content.sideX
                y: content.positions.section05
                width: content.sideWidth
                objectName: "section05"
                index: "05 / TRANSPORT"
                accent: Style.signalCyan
                title: "Authenticated stream"
                TransportSection {
                    model: view.model
                }
            }
            SectionCard {
                id: section06
                x: content.sideX
                y: content.positions.section06
                width: content.sideWidth
                objectName: "section06"
                index: "06 / CAPABILITY"
                accent: Style.replayBlue
                title: ScreenWords.capabilityProbeTitle
                CapabilitySection {
                    capabilities: view.model.capabilities
                }
            }
            SectionCard {
                id: section07
                x: content.sideX
                y: content.positions.section07
                width: content.sideWidth
                objectName: "section07"
                index: "07 / BOUNDARY"
                accent: Style.syntheticOrange
                title: "Interpretation boundary"
                BoundarySection {}
            }
            EvidenceLegend {
                id: legend
                objectName: "evidenceLegend"
                x: Style.legendInset
                y: content.positions.evidenceLegend
                width: content.mainWidth - 2 * Style.legendInset
            }
        }
    }
}
