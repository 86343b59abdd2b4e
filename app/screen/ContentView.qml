pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// The application's only screen: a dark, vertically scrolling instrument panel over the one
// AppModel. Top to bottom: the hero, seven numbered section cards and the evidence legend, over
// a status bar along the window's bottom edge. It decides only what to show; tracks are hidden
// unless the frame may be shown as evidence.
//
// Nothing the user did not ask for moves what is under the pointer or the keyboard focus: when
// the page's layout changes, it scrolls by what the anchor (the named item under the pointer,
// else the focused control in view, else the first part in view) moved, and a control that
// disappears while it has the focus hands it to the control that replaced it.
Item {
    id: view
    required property AppModel model
    // The header's About link was pressed (the window shows the About dialog).
    signal aboutRequested()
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
    // leaving it. Becoming visible again reconnects nothing (the user does, by hand); it says why
    // the stream is closed.
    ScenePhase {
        id: scenePhase
        objectName: "scenePhase"
        // How the window left the view, for the notice when it is back.
        property int leftAs: 0
        window: view.Window.window
        onForegroundChanged: {
            if (!foreground) {
                leftAs = absence
                view.model.leaveForeground()
            } else {
                view.model.returnToForeground(ScreenFormat.foregroundNotice(leftAs))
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
        if (!view.inContent(item)) {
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

    function inOverlay(item: Item): bool {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
            if (ancestor === view.T.Overlay.overlay) {
                return true
            }
        }
        return false
    }

    function inContent(item: Item): bool {
        let ancestor = item
        while (ancestor && ancestor !== content) {
            ancestor = ancestor.parent
        }
        return ancestor === content
    }

    // ---- focus: a control that disappears while it has the focus hands it on ----------------
    // To the control it names as its replacement, else the next control of its section in
    // reading order, else the one before it there, else the page itself (which scrolls by the
    // keyboard). Decided once the change that hid it has been applied, so a replacement shown
    // by the same change is there to take it.
    property Item focusedControl: null
    function sectionOf(item: Item): Item {
        let ancestor = item
        while (ancestor && ancestor.parent !== content) {
            ancestor = ancestor.parent
        }
        return ancestor
    }
    function handOnFocus(gone: Item, visual: bool) {
        if (gone.visible && gone.enabled) {
            return // back before the change settled
        }
        const active = view.Window.activeFocusItem
        if (active && active !== view && active !== gone && (view.inContent(active) || view.inOverlay(active))) {
            return // the focus went somewhere already: a control, or a dialog or menu over the page
        }
        let target = gone.replacement ?? null
        if (!target || !target.visible || !target.enabled) {
            const section = view.sectionOf(gone)
            const next = gone.nextItemInFocusChain(true)
            const previous = gone.nextItemInFocusChain(false)
            target = next && next !== gone && view.sectionOf(next) === section ? next
                   : previous && previous !== gone && view.sectionOf(previous) === section ? previous : null
        }
        if (target) {
            target.forceActiveFocus(visual ? Qt.TabFocusReason : Qt.OtherFocusReason)
        } else {
            view.forceActiveFocus()
        }
    }
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            const item = view.Window.activeFocusItem
            if (item && item !== view && view.inContent(item)) {
                view.focusedControl = item
                view.reveal(item)
                return
            }
            const gone = view.focusedControl
            view.focusedControl = null
            view.focusedControlGone(gone)
        }
    }
    // A hidden or disabled control may keep the active focus (Qt Quick does not always take it
    // away), where keys reach nothing the user can see: its going is watched as well.
    readonly property bool focusedControlUsable: focusedControl !== null && focusedControl.visible
                                                 && focusedControl.enabled
    onFocusedControlUsableChanged: {
        if (!focusedControlUsable) {
            view.focusedControlGone(view.focusedControl)
        }
    }
    function focusedControlGone(gone: Item) {
        if (gone && !(gone.visible && gone.enabled) && view.Window.window.active) {
            const visual = gone.visualFocus ?? false
            Qt.callLater(view.handOnFocus, gone, visual)
        }
    }

    // ---- the scroll anchor ---------------------------------------------------------------------
    // What the user points at or works with, from the deepest named item to its part of the
    // page, each with its place in the content when last seen. Chosen only once a frame's layout
    // is done (a control shown a moment ago may not have its place yet), for the next frame.
    property var anchorChain: []
    // The page's scroll position when the anchor was chosen.
    property real anchorContentY: 0
    readonly property var parts: [heroBox, section01, section02, section03, section04, section05,
                                  section05Health, section06, section07, legend]
    HoverHandler {
        id: pointer
    }
    function contentYOf(item: Item): real {
        return item.mapToItem(content, 0, 0).y
    }
    function chainFrom(item: Item): var {
        const chain = []
        for (let link = item; link && link !== content; link = link.parent) {
            if (link.objectName.length > 0 || view.parts.indexOf(link) >= 0) {
                chain.push({ item: link, y: view.contentYOf(link) })
            }
        }
        return chain
    }
    function namedItemAt(x: real, y: real): Item {
        let found = null
        let item = content
        let point = Qt.point(x, y)
        while (item) {
            const child = item.childAt(point.x, point.y)
            if (!child) {
                break
            }
            point = item.mapToItem(child, point.x, point.y)
            item = child
            if (child.objectName.length > 0) {
                found = child
            }
        }
        return found
    }
    function pickAnchor() {
        let item = null
        const inside = pointer.hovered && pointer.point.position.y < scroller.height
        if (inside) {
            const at = view.mapToItem(content, pointer.point.position.x, pointer.point.position.y)
            item = view.namedItemAt(at.x, at.y)
        }
        const focused = view.focusedControl
        if (!item && focused && focused.visible) {
            const area = focused.mapToItem(scroller, 0, 0, focused.width, focused.height)
            if (area.y + area.height > 0 && area.y < scroller.height) {
                item = focused
            }
        }
        if (!item) {
            // The first part whose top is in view, else the one the view's top lies in.
            const top = scroller.contentY - content.y
            let spanning = null
            for (const part of view.parts) {
                const y = view.contentYOf(part)
                if (y >= top && y < top + scroller.height && (!item || y < view.contentYOf(item))) {
                    item = part
                }
                if (y <= top && y + part.height > top) {
                    spanning = part
                }
            }
            item = item ?? spanning
        }
        view.anchorChain = item ? view.chainFrom(item) : []
        view.anchorContentY = scroller.contentY
    }
    // After the layout of a frame and before it is drawn: when the anchor moved in the page, put
    // it back where it was in view (from the scroll position it was chosen at: the page may have
    // clamped its position to a shorter page already).
    function holdAnchor() {
        for (const link of view.anchorChain) {
            if (link.item && link.item.visible) {
                const moved = view.contentYOf(link.item) - link.y
                if (Math.abs(moved) >= 0.5) {
                    view.scrollBy(view.anchorContentY + moved - scroller.contentY)
                }
                break
            }
        }
        view.pickAnchor()
    }
    Connections {
        target: view.Window.window
        function onAfterAnimating() {
            view.holdAnchor()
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
        height: Math.max(0, view.height - statusBar.height)
        contentWidth: width
        contentHeight: content.implicitHeight + Style.screenTopInset + Style.screenBottomInset
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        WheelLines {
            flickable: scroller
        }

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
        // Style.wideLayoutMinimumWidth a compact hero spans two columns that each read in the
        // sections' order: evidence, spatial canvas, flight plan and validation on the left,
        // transport, capability, boundary and the legend on the right.
        Item {
            id: content
            objectName: "content"
            readonly property bool wide: scroller.width >= Style.wideLayoutMinimumWidth
            // From this width the track rows sit beside the canvas.
            readonly property bool rowsBeside: scroller.width >= Style.wideRowsBesideMinimumWidth
            readonly property real sideWidth: wide
                ? Math.max(Style.wideSideColumnMinimumWidth,
                           Math.min(Style.wideSideColumnMaximumWidth, width * Style.wideSideColumnFraction))
                : width
            readonly property real mainWidth: wide ? width - sideWidth - Style.screenSpacing : width
            readonly property real sideX: wide ? mainWidth + Style.screenSpacing : 0
            readonly property real canvasWidth: mainWidth - 2 * Style.cardInset
                                                - (rowsBeside ? Style.wideTrackRowsWidth + Style.cardSpacing : 0)
            // Square at most, and at most a share of the window's height, so the rows and the
            // rest of the page stay in reach; never below the phone's height.
            readonly property real canvasHeight: wide
                ? Math.max(Style.canvasHeight, Math.min(canvasWidth, view.height * Style.wideCanvasHeightFraction))
                : Style.canvasHeight
            readonly property var columns: wide
                ? [[section01, section02, section03, section04],
                   [section05, section05Health, section06, section07, legend]]
                : [[section01, section02, section03, section04, section05, section05Health, section06, section07,
                    legend]]

            // The top of every part and the height of the whole, from the parts' heights alone
            // (never from each other's positions, so switching layouts cannot loop).
            readonly property var positions: {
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
                    onAboutRequested: view.aboutRequested()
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
                    rowsBeside: content.rowsBeside
                    onModeSelected: mode => view.spatialMode = mode
                }
            }
            SectionCard {
                id: section03
                x: 0
                y: content.positions.section03
                width: content.mainWidth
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
                x: 0
                y: content.positions.section04
                width: content.mainWidth
                objectName: "section04"
                index: "04 / DEVICE"
                accent: Style.syntheticOrange
                title: "Visible depth validation"
                VisibleDepthValidationView {
                    id: validationView
                    objectName: "validationView"
                    session: view.model.visibleDepthSession
                    feedbackAddress: view.feedbackAddress
                    measuresMovement: view.model.capabilities.worldPoseAvailable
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
                    streamColor: evidence.streamColor
                }
            }
            // The transport's own health, after it; the card keeps its number so the sections the
            // page has always had keep theirs.
            SectionCard {
                id: section05Health
                x: content.sideX
                y: content.positions.section05Health
                width: content.sideWidth
                objectName: "section05Health"
                index: "05 / STREAM HEALTH"
                accent: Style.signalCyan
                title: "Stream health"
                StreamHealthSection {
                    health: view.model.streamHealth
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
                x: content.sideX + Style.legendInset
                y: content.positions.evidenceLegend
                width: content.sideWidth - 2 * Style.legendInset
            }
        }
    }

    StatusBar {
        id: statusBar
        objectName: "statusBar"
        y: view.height - height
        width: view.width
        model: view.model
        evidence: evidence
    }
}
