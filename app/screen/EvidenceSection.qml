pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Section 01: the evidence banner, the status line with, when the stream ended by itself, its
// reason on a second line, and, while a frame is held (in any connection state, so replay
// provenance stays visible), its tags and provenance.
ColumnLayout {
    id: section
    required property EvidencePresenter evidence
    required property string statusMessage
    required property string statusReason
    required property frameValue frame

    Layout.fillWidth: true
    spacing: Style.cardSpacing

    RowLayout {
        objectName: "evidenceBanner"
        Layout.fillWidth: true
        spacing: Style.bannerSpacing
        Rectangle {
            objectName: "bannerCircle"
            Layout.alignment: Qt.AlignTop
            implicitWidth: Style.bannerCircleSize
            implicitHeight: Style.bannerCircleSize
            radius: width / 2
            color: Style.withOpacity(section.evidence.color, Style.bannerCircleOpacity)
            Accessible.ignored: true
            SymbolIcon {
                objectName: "bannerIcon"
                anchors.centerIn: parent
                name: section.evidence.icon
                color: section.evidence.color
                size: Style.bannerSymbolSize
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Style.bannerTextSpacing
            Text {
                Accessible.name: text
                objectName: "bannerLabel"
                Layout.fillWidth: true
                text: section.evidence.label
                color: section.evidence.color
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.bannerLabelSize
                wrapMode: Text.WordWrap
            }
            Text {
                Accessible.name: text
                objectName: "bannerDetail"
                Layout.fillWidth: true
                text: section.evidence.detail
                color: Style.detailGrey
                font.family: Style.outfit
                font.weight: Style.regular
                font.pixelSize: Style.explanationSize
                wrapMode: Text.WordWrap
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: statusLines.implicitHeight + 2 * Style.wellInset
        radius: Style.controlRadius
        color: Style.well
        ColumnLayout {
            id: statusLines
            anchors.fill: parent
            anchors.margins: Style.wellInset
            spacing: Style.bannerTextSpacing
            SelectableText {
                id: statusText
                objectName: "statusMessage"
                Layout.fillWidth: true
                text: section.statusMessage
                color: Style.white
                font.family: Style.outfit
                font.weight: Style.regular
                font.pixelSize: Style.statusMessageSize
                wrapMode: TextEdit.WordWrap
            }
            // Why the stream ended, in the words of what refused it; read by its text.
            SelectableText {
                objectName: "statusReason"
                Layout.fillWidth: true
                visible: text !== ""
                text: section.statusReason
                color: Style.detailGrey
                font.family: Style.outfit
                font.weight: Style.regular
                font.pixelSize: Style.explanationSize
                wrapMode: TextEdit.WordWrap
            }
        }
    }

    AdaptiveFlow {
        objectName: "frameTags"
        visible: section.frame.present
        TagPill {
            objectName: "sourceTag"
            text: section.frame.source.toUpperCase()
            tagColor: section.frame.source === "live" ? Style.signalCyan
                    : section.frame.source === "replay" ? Style.replayBlue : Style.syntheticOrange
        }
        TagPill {
            objectName: "levelTag"
            text: section.frame.evidenceLevel.toUpperCase()
            tagColor: section.evidence.color
        }
        TagPill {
            objectName: "sequenceTag"
            text: "SEQ " + section.frame.sequence
            tagColor: Style.mutedGrey
        }
    }

    Rectangle {
        objectName: "provenance"
        visible: section.frame.present
        Layout.fillWidth: true
        implicitHeight: provenanceRows.implicitHeight
        radius: Style.controlRadius
        color: Style.well
        Column {
            id: provenanceRows
            width: parent.width
            Repeater {
                model: [
                    { caption: "SENSOR", value: section.frame.sensorModel },
                    { caption: "TRANSIENT", value: section.frame.transientKind },
                    { caption: "HISTOGRAM", value: section.frame.histogramPreserved ? "preserved" : "not preserved" },
                    { caption: "ALGORITHM", value: section.frame.algorithmVersion }
                ]
                delegate: ListRow {
                    id: provenanceRow
                    required property var modelData
                    required property int index
                    width: provenanceRows.width
                    objectName: "provenance" + modelData.caption
                    showsRule: index < 3
                    Accessible.name: modelData.caption + ", " + modelData.value
                    Text {
                        Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
                        text: provenanceRow.modelData.caption
                        color: Style.mutedGrey
                        font.family: Style.mono
                        font.weight: Style.medium
                        font.pixelSize: Style.monoCaptionSize
                        Accessible.ignored: true
                    }
                    SelectableText {
                        objectName: "provenanceValue"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        text: provenanceRow.modelData.value
                        color: Style.white
                        horizontalAlignment: Text.AlignRight
                        font.family: Style.mono
                        font.weight: Style.regular
                        font.pixelSize: Style.monoValueSize
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
