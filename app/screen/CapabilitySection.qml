pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Section 06: the five capabilities of the report taken at start-up, then why raw photon
// histograms are never among them.
ColumnLayout {
    id: section
    // AppModel.capabilities (CapabilityReportValue).
    required property var capabilities

    Layout.fillWidth: true
    spacing: Style.cardSpacing

    Rectangle {
        objectName: "capabilityList"
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight
        radius: Style.controlRadius
        color: Style.well
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: ScreenFormat.capabilityRows(section.capabilities)
                delegate: ListRow {
                    id: capabilityRow
                    required property var modelData
                    required property int index
                    readonly property string availability: modelData.availability
                    readonly property bool available: modelData.available
                    objectName: "capability-" + modelData.key
                    width: rows.width
                    minimumHeight: Style.capabilityRowMinHeight
                    showsRule: index < 4
                    Accessible.name: modelData.name + ", " + availability
                    Text {
                        Layout.fillWidth: true
                        text: capabilityRow.modelData.name
                        color: Style.white
                        font.family: Style.outfit
                        font.weight: Style.regular
                        font.pixelSize: Style.statusMessageSize
                        wrapMode: Text.WordWrap
                        Accessible.ignored: true
                    }
                    Row {
                        spacing: Style.capabilitySymbolSpacing
                        Accessible.ignored: true
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: capabilityRow.available ? "checkmark.circle.fill" : "xmark.circle.fill"
                            color: capabilityRow.available ? Style.verifiedGreen : Style.mutedGrey
                            size: Style.monoLabelSize
                            Accessible.ignored: true
                        }
                        Text {
                            objectName: "availability"
                            anchors.verticalCenter: parent.verticalCenter
                            text: capabilityRow.availability
                            color: capabilityRow.available ? Style.verifiedGreen : Style.mutedGrey
                            font.family: Style.mono
                            font.weight: Style.medium
                            font.pixelSize: Style.monoLabelSize
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
    Text {
        Accessible.name: text
        objectName: "rawPhotonHistogramReason"
        Layout.fillWidth: true
        text: section.capabilities.rawPhotonHistogramReason
        color: Style.detailGrey
        font.family: Style.systemFamily
        font.pixelSize: Style.captionSize
        wrapMode: Text.WordWrap
    }
}
