pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// A segmented control tinted with `Style.tint`: one segment per entry of `segments`
// ({ text, value }); `value` is the selected entry's value and `selected(value)` reports a tap.
// `title` names the control for accessibility. One Tab stop, the selected segment; Left and Right
// select the neighbouring segment and keep the focus on the selection.
Rectangle {
    id: picker
    property string title
    property var segments: []
    property string value
    signal selected(string value)

    function step(from: int, delta: int) {
        const next = from + delta
        if (next < 0 || next >= segments.length) {
            return
        }
        // The focus moves first: the segment losing the selection stops being a Tab stop.
        const segment = segmentRepeater.itemAt(next)
        if (segment) {
            segment.forceActiveFocus(Qt.TabFocusReason)
        }
        selected(segments[next].value)
    }

    Layout.fillWidth: true
    implicitHeight: Style.pickerHeight
    radius: Style.pickerRadius
    color: Style.well
    border.color: Style.hairline
    border.width: Style.hairlineWidth
    Accessible.role: Accessible.PageTabList
    Accessible.name: title

    RowLayout {
        anchors.fill: parent
        anchors.margins: Style.pickerInset
        spacing: Style.pickerInset
        Repeater {
            id: segmentRepeater
            model: picker.segments
            delegate: InstrumentButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool current: modelData.value === picker.value
                objectName: picker.objectName + "-" + modelData.value
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                checkable: false
                activeFocusOnTab: current
                focusRadius: Style.pickerRadius - Style.pickerInset
                Keys.onLeftPressed: picker.step(index, -1)
                Keys.onRightPressed: picker.step(index, 1)
                text: modelData.text
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.text
                Accessible.checkable: true
                Accessible.checked: current
                onClicked: picker.selected(modelData.value)
                toolTip: segmentText.truncated ? text : ""
                contentItem: Text {
                    id: segmentText
                    text: segment.text
                    color: segment.current ? Style.tint : Style.detailGrey
                    font.family: Style.mono
                    font.weight: Style.medium
                    font.pixelSize: Style.monoLabelSize
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Style.pickerRadius - Style.pickerInset
                    color: segment.current ? Style.withOpacity(Style.tint, Style.pickerSelectedFillOpacity)
                                           : Style.withOpacity(Style.tint, 0)
                    border.color: segment.current ? Style.withOpacity(Style.tint, Style.pickerSelectedBorderOpacity)
                                                  : Style.withOpacity(Style.tint, 0)
                    border.width: Style.hairlineWidth
                }
            }
        }
    }
}
