pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// Section 04: the 45-second visible depth validation run. Start, watch the phase and live
// metrics, cancel, read the diagnostic preview, consent, prepare the local JSON file and share it.
// Everything here is direct depth, never NLOS evidence.
//
// The screen's three view-state values live here for as long as the screen (ContentView aliases
// them): the consent toggle, the prepared file and the last preparation error (empty: none).
// Actions: `start()`, `cancel()` (also Esc while a run is in progress), `prepareExport(consent)`,
// which returns { ok, url } or { ok: false, error } (AppModel.prepareDiagnosticExport), and
// `openFolder(file)`, which returns { ok } or { ok: false, error } (AppModel.openDiagnosticFolder).
ColumnLayout {
    id: panel
    // VisibleDepthValidationSession: state, inProgress, metrics (VisibleDepthMetricsValue),
    // diagnostic (VisibleDepthDiagnosticValue), statusMessage.
    required property var session
    property bool exportConsent: false
    property url diagnosticURL
    property string exportError
    property string feedbackAddress
    // The camera reports its movement (a pose); a depth camera without one cannot.
    property bool measuresMovement: true
    property var start: function () {}
    property var cancel: function () {}
    property var prepareExport: function (consent) { return { ok: false, error: "" } }
    property var openFolder: function (file) { return { ok: false, error: "" } }

    readonly property int runState: session.state
    readonly property bool inProgress: session.inProgress
    readonly property var metrics: session.metrics
    readonly property var diagnostic: session.diagnostic
    readonly property bool hasDiagnostic: diagnostic.present
    readonly property bool hasPreparedFile: diagnosticURL.toString().length > 0
    readonly property real progress: ScreenFormat.validationProgress(runState, metrics.phaseSecondsRemaining)
    readonly property real runProgress: ScreenFormat.runProgress(runState, metrics.phaseSecondsRemaining)

    // The start button: a new run begins with no consent, no prepared file and no error.
    function startSequence() {
        exportConsent = false
        diagnosticURL = ""
        exportError = ""
        start()
    }
    function prepareSequence() {
        const result = prepareExport(exportConsent)
        if (result.ok) {
            diagnosticURL = result.url
            exportError = ""
        } else {
            exportError = result.error
        }
    }
    // The desktop stand-in for the share sheet: the file manager on the folder holding the file.
    // When none opens it, the error line says so and the path stays shown to copy.
    function shareSequence() {
        const result = openFolder(diagnosticURL)
        exportError = result.ok ? "" : result.error
    }

    // Withdrawing consent withdraws the prepared file; it must be prepared again.
    onExportConsentChanged: {
        if (!exportConsent) {
            diagnosticURL = ""
        }
    }

    Layout.fillWidth: true
    spacing: Style.validationSpacing

    // Esc cancels a run, unless a dialog or menu over the page has the focus: Esc closes that first.
    function inOverlay(item: Item): bool {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
            if (ancestor === panel.T.Overlay.overlay) {
                return true
            }
        }
        return false
    }
    Shortcut {
        sequence: "Esc"
        enabled: panel.inProgress && !panel.inOverlay(panel.Window.activeFocusItem)
        onActivated: panel.cancel()
    }

    component MetricCell: Rectangle {
        id: cell
        property string caption
        property string value
        Layout.fillWidth: true
        Layout.minimumWidth: Style.metricGridMinimumColumn
        Layout.preferredWidth: Style.metricGridMinimumColumn
        implicitHeight: Math.max(Style.validationCellMinHeight, cellColumn.implicitHeight + 2 * Style.validationCellInset)
        radius: Style.smallCellRadius
        color: Style.well
        border.color: Style.hairline
        border.width: Style.hairlineWidth
        Accessible.role: Accessible.StaticText
        Accessible.name: caption + ", " + value
        ColumnLayout {
            id: cellColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Style.validationCellInset
            spacing: Style.validationCellSpacing
            Text {
                Layout.fillWidth: true
                text: cell.caption
                color: Style.mutedGrey
                font.family: Style.mono
                font.pixelSize: Style.caption2Size
                font.bold: true
                elide: Text.ElideRight
                Accessible.ignored: true
                ShortenedTextTip {
                    shortened: parent
                }
            }
            Text {
                objectName: "metricValue"
                Layout.fillWidth: true
                text: cell.value
                color: Style.white
                font.family: Style.systemFamily
                font.pixelSize: Style.subheadlineSize
                font.bold: true
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.floor(Style.subheadlineSize * Style.validationValueMinimumScale)
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.ignored: true
                ShortenedTextTip {
                    shortened: parent
                }
            }
        }
    }
    // Wrapped between words; a value too long for a line (a status name) shrinks its line's text
    // (to 0.7 at most) rather than breaking inside the word.
    component PreviewLine: Text {
        id: previewLine
        Accessible.name: text
        Layout.fillWidth: true
        color: Style.detailGrey
        font.family: Style.mono
        font.pixelSize: Style.captionSize * (wordProbe.implicitWidth <= 0 ? 1
            : Math.max(Style.previewMinimumScale, Math.min(1, (width - 1) / wordProbe.implicitWidth)))
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        // The words one to a line, unwrapped: the widest word's width.
        Text {
            id: wordProbe
            visible: false
            text: previewLine.text.split(" ").join("\n")
            font.family: Style.mono
            font.pixelSize: Style.captionSize
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Style.badgeRowSpacing
        BadgePill {
            Layout.alignment: Qt.AlignVCenter
            text: "DIRECT_DEPTH"
            badgeColor: Style.syntheticOrange
        }
        Item { Layout.fillWidth: true }
        Text {
            Accessible.name: text
            objectName: "runStateWord"
            Layout.alignment: Qt.AlignVCenter
            text: ScreenFormat.runStateWord(panel.runState)
            color: ScreenFormat.runStateColor(panel.runState)
            font.family: Style.systemFamily
            font.pixelSize: Style.captionSize
            font.bold: true
        }
    }
    Text {
        Accessible.name: text
        objectName: "validationStatus"
        Layout.fillWidth: true
        text: ScreenFormat.validationStatus(panel.runState, panel.session.statusMessage, panel.session.failure)
        color: Style.white
        font.family: Style.systemFamily
        font.pixelSize: Style.subheadlineSize
        wrapMode: Text.WordWrap
    }
    // Without a pose the wall scan's movement cannot be measured: the instruction stands, and the
    // tester is told what the camera cannot see rather than shown a movement of zero.
    Text {
        Accessible.name: text
        objectName: "noMovementLine"
        visible: ScreenFormat.phaseRunning("wall_scan", panel.runState) && !panel.measuresMovement
        Layout.fillWidth: true
        text: "This camera reports no movement; keep it pointed at the wall while you move it."
        color: Style.white
        font.family: Style.systemFamily
        font.pixelSize: Style.subheadlineSize
        wrapMode: Text.WordWrap
    }
    // The device the run uses, so a test device or a recording is never taken for a camera.
    Text {
        Accessible.name: text
        objectName: "depthDevice"
        Layout.fillWidth: true
        text: ScreenWords.depthCameraLine + (panel.session.depthDeviceName.length > 0
                                             ? panel.session.depthDeviceName : ScreenWords.noDepthCameraName)
        color: Style.detailGrey
        font.family: Style.systemFamily
        font.pixelSize: Style.captionSize
        wrapMode: Text.WordWrap
    }

    T.ProgressBar {
        id: progressBar
        objectName: "validationProgress"
        visible: panel.inProgress
        Layout.fillWidth: true
        implicitHeight: Style.progressHeight
        from: 0
        to: 1
        value: panel.progress
        readonly property string accessibleValue: ScreenFormat.validationProgressPercent(value) + " percent"
        Accessible.name: "Validation phase progress"
        Accessible.description: accessibleValue
        background: Rectangle {
            radius: height / 2
            color: Style.withOpacity(Style.syntheticOrange, Style.progressTrackOpacity)
        }
        contentItem: Item {
            Rectangle {
                width: progressBar.visualPosition * parent.width
                height: parent.height
                radius: height / 2
                color: Style.syntheticOrange
            }
        }
    }
    // The whole run: the calibration's and the wall scan's parts in their lengths, each filled as
    // far as it has run and labelled with its countdown.
    RowLayout {
        id: runBar
        objectName: "runProgress"
        visible: panel.inProgress
        Layout.fillWidth: true
        spacing: Style.runBarGap
        readonly property string accessibleValue: ScreenFormat.validationProgressPercent(panel.runProgress) + " percent"
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Validation run progress"
        Accessible.description: accessibleValue
        Repeater {
            model: [{ phase: "calibration", seconds: 15 }, { phase: "wall_scan", seconds: 30 }]
            delegate: ColumnLayout {
                id: part
                required property var modelData
                readonly property bool calibration: modelData.phase === "calibration"
                readonly property bool running: ScreenFormat.phaseRunning(modelData.phase, panel.runState)
                readonly property real filled: ScreenFormat.phaseShare(modelData.phase, panel.runState,
                                                                       panel.metrics.phaseSecondsRemaining)
                Layout.preferredWidth: (runBar.width - runBar.spacing) * modelData.seconds / 45
                Layout.alignment: Qt.AlignTop
                spacing: Style.groupSpacing
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: Style.progressHeight
                    radius: height / 2
                    color: Style.withOpacity(Style.syntheticOrange, Style.progressTrackOpacity)
                    Accessible.ignored: true
                    Rectangle {
                        width: part.filled * parent.width
                        height: parent.height
                        radius: height / 2
                        color: Style.syntheticOrange
                    }
                }
                Text {
                    objectName: "phaseCountdown-" + part.modelData.phase
                    Layout.fillWidth: true
                    text: ScreenFormat.phaseCountdown(part.modelData.phase, panel.runState,
                                                      panel.metrics.phaseSecondsRemaining)
                    color: part.running ? Style.syntheticOrange : Style.mutedGrey
                    font.family: Style.mono
                    font.pixelSize: Style.caption2Size
                    font.bold: true
                    horizontalAlignment: part.calibration ? Text.AlignLeft : Text.AlignRight
                    wrapMode: Text.WordWrap
                    Accessible.ignored: true
                }
            }
        }
    }
    GridLayout {
        objectName: "validationMetrics"
        visible: panel.inProgress
        Layout.fillWidth: true
        columns: 2
        rowSpacing: Style.metricGridSpacing
        columnSpacing: Style.metricGridSpacing
        MetricCell { objectName: "metricFps"; caption: "FPS"; value: ScreenFormat.fps(panel.metrics.fps) }
        MetricCell {
            objectName: "metricDepthCoverage"
            caption: "DEPTH COVERAGE"
            value: ScreenFormat.depthCoverage(panel.metrics.depthCoverage)
        }
        MetricCell { objectName: "metricTracking"; caption: "TRACKING"; value: panel.metrics.trackingState }
        MetricCell {
            objectName: "metricMovement"
            caption: "MOVEMENT"
            value: ScreenFormat.movementCell(panel.measuresMovement, panel.metrics.movementMetersPerSecond)
        }
        MetricCell { objectName: "metricThermal"; caption: "THERMAL"; value: panel.metrics.thermalState }
        MetricCell {
            objectName: "metricRemaining"
            caption: "REMAINING"
            value: ScreenFormat.remaining(panel.metrics.phaseSecondsRemaining)
        }
    }
    InstrumentSecondaryButtonStyle {
        id: cancelButton
        objectName: "cancelValidationButton"
        visible: panel.inProgress
        replacement: startButton
        text: "Cancel validation"
        accent: Style.syntheticOrange
        onClicked: panel.cancel()
    }
    InstrumentPrimaryButtonStyle {
        id: startButton
        objectName: "startValidationButton"
        visible: !panel.inProgress
        replacement: cancelButton
        text: panel.hasDiagnostic ? "Run validation again" : "Start 45 second validation"
        symbol: "sensor.tag.radiowaves.forward"
        accent: Style.syntheticOrange
        onClicked: panel.startSequence()
    }

    // The run's final figures, each phase's that took frames (a run cut short shows what it
    // measured, never a phase it did not reach), kept in view once it has ended.
    ColumnLayout {
        objectName: "phaseResults"
        visible: !panel.inProgress && panel.diagnostic.phases.some(phase => phase.frameCount > 0)
        Layout.fillWidth: true
        spacing: Style.metricGridSpacing
        Repeater {
            model: panel.diagnostic.phases
            delegate: MetricCell {
                required property var modelData
                objectName: "phaseResult-" + modelData.phase
                visible: modelData.frameCount > 0
                caption: ScreenFormat.phaseName(modelData.phase)
                value: ScreenFormat.phaseFrames(modelData.frameCount) + "  ·  " + ScreenFormat.fps(modelData.averageFPS)
                       + " fps  ·  " + ScreenFormat.depthCoverage(modelData.averageDepthCoverage) + " coverage"
                Accessible.name: ScreenFormat.phaseResultSpoken(modelData.phase, modelData.frameCount,
                                                                modelData.averageFPS, modelData.averageDepthCoverage)
            }
        }
    }

    Rectangle {
        visible: panel.hasDiagnostic
        Layout.fillWidth: true
        implicitHeight: Style.hairlineWidth
        color: Style.hairline
    }
    Rectangle {
        objectName: "diagnosticPreview"
        visible: panel.hasDiagnostic
        Layout.fillWidth: true
        implicitHeight: previewColumn.implicitHeight + 2 * Style.wellInset
        radius: Style.controlRadius
        color: Style.well
        ColumnLayout {
            id: previewColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Style.wellInset
            spacing: Style.previewSpacing
            PreviewLine {
                text: "DIAGNOSTIC PREVIEW"
                color: Style.verifiedGreen
                font.bold: true
            }
            PreviewLine { text: "Evidence: direct_depth" }
            PreviewLine { text: "Physical NLOS: " + panel.diagnostic.physicalNLOSStatus }
            PreviewLine { text: "Permission: " + panel.diagnostic.cameraPermission }
            PreviewLine { text: "Phases: " + panel.diagnostic.phaseCount + " aggregate summaries" }
            PreviewLine {
                objectName: "encodedSize"
                visible: panel.diagnostic.encodable
                text: "Encoded size: " + panel.diagnostic.encodedByteCount + " bytes of 65,536 maximum"
            }
            PreviewLine { text: "Raw sensor export: false" }
        }
    }
    InstrumentToggle {
        objectName: "exportConsentToggle"
        visible: panel.hasDiagnostic
        checked: panel.exportConsent
        tint: Style.verifiedGreen
        text: "I choose to export aggregate diagnostics"
        detail: "The JSON contains no images, raw depth, endpoint, token, or raw samples."
        onToggled: panel.exportConsent = checked
    }
    InstrumentSecondaryButtonStyle {
        objectName: "prepareExportButton"
        visible: panel.hasDiagnostic && !panel.hasPreparedFile
        replacement: shareButton
        enabled: panel.exportConsent
        opacity: panel.exportConsent ? 1 : Style.disabledOpacity
        text: "Prepare local JSON"
        accent: Style.verifiedGreen
        onClicked: panel.prepareSequence()
    }
    InstrumentPrimaryButtonStyle {
        id: shareButton
        objectName: "shareButton"
        visible: panel.hasDiagnostic && panel.hasPreparedFile
        text: "Share diagnostic JSON"
        symbol: "square.and.arrow.up"
        accent: Style.verifiedGreen
        Accessible.description: "Opens the folder holding the file"
        onClicked: panel.shareSequence()
    }
    // The file's path, to select or to copy whole with the button beside it.
    // Placed by bindings: a wrapped text's height follows the width it is given.
    Item {
        visible: panel.hasDiagnostic && panel.hasPreparedFile
        Layout.fillWidth: true
        implicitHeight: Math.max(preparedPath.implicitHeight, copyPath.implicitHeight)
        SelectableText {
            id: preparedPath
            objectName: "preparedFilePath"
            width: parent.width - copyPath.width - Style.badgeRowSpacing
            anchors.verticalCenter: parent.verticalCenter
            text: ScreenFormat.localPath(panel.diagnosticURL)
            color: Style.detailGrey
            font.family: Style.mono
            font.pixelSize: Style.captionSize
            // Lines break after a slash or hyphen where they can, inside a name only where they must.
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        }
        InstrumentSecondaryButtonStyle {
            id: copyPath
            objectName: "copyPathButton"
            width: implicitWidth
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Copy path"
            accent: Style.verifiedGreen
            font.pixelSize: Style.captionSize
            toolTip: "Copies the file's path to the clipboard"
            onClicked: {
                preparedPath.selectAll()
                preparedPath.copy()
                preparedPath.deselect()
            }
        }
    }
    SelectableText {
        objectName: "exportError"
        visible: panel.exportError.length > 0
        Layout.fillWidth: true
        text: panel.exportError
        color: Style.blockedRed
        font.family: Style.systemFamily
        font.pixelSize: Style.captionSize
        wrapMode: TextEdit.WordWrap
        Accessible.name: "Export error: " + text
    }
    InstrumentButton {
        id: feedback
        objectName: "validationFeedbackLink"
        visible: ScreenFormat.isLinkAddress(panel.feedbackAddress)
        Layout.fillWidth: true
        implicitHeight: Math.max(Style.textButtonMinHeight, implicitContentHeight)
        text: "Open issue 1690 to submit feedback"
        Accessible.role: Accessible.Link
        onClicked: Qt.openUrlExternally(panel.feedbackAddress)
        contentItem: Text {
            text: feedback.text
            color: Style.tint
            font.family: Style.systemFamily
            font.pixelSize: Style.captionSize
            font.bold: true
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }
    }
}
