pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// A switch with its label on the leading side (`text` in the subheadline style over an optional
// `detail` in the caption style) and the track on the trailing side, tinted with `tint` while on.
// A screen reader's "Toggle" or "Press" flips it as a click does (Qt Quick's own switch ignores
// both); keyboard focus rings the track.
T.Switch {
    id: control
    property color tint: Style.tint
    property string detail

    function flip() {
        if (enabled && visible) {
            toggle()
            toggled()
        }
    }
    Accessible.onToggleAction: flip()
    Accessible.onPressAction: flip()

    hoverEnabled: true
    Layout.fillWidth: true
    implicitWidth: labelColumn.implicitWidth + rightPadding
    implicitHeight: Math.max(labelColumn.implicitHeight, Style.toggleTrackHeight)
    leftPadding: 0
    topPadding: 0
    bottomPadding: 0
    rightPadding: Style.toggleTrackWidth + Style.toggleSpacing
    Accessible.name: text
    Accessible.description: detail

    contentItem: ColumnLayout {
        id: labelColumn
        spacing: Style.toggleLabelSpacing
        Text {
            Layout.fillWidth: true
            text: control.text
            color: Style.white
            font.family: Style.systemFamily
            font.pixelSize: Style.subheadlineSize
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: control.detail.length > 0
            text: control.detail
            color: Style.detailGrey
            font.family: Style.systemFamily
            font.pixelSize: Style.captionSize
            wrapMode: Text.WordWrap
        }
    }
    indicator: Rectangle {
        x: control.width - width
        y: (control.height - height) / 2
        implicitWidth: Style.toggleTrackWidth
        implicitHeight: Style.toggleTrackHeight
        radius: height / 2
        color: control.checked ? control.tint : Style.withOpacity(Style.white, Style.toggleOffTrackOpacity)
        // A resting pointer washes the track lighter, as it does a button.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Style.white
            opacity: control.hovered && control.enabled && !control.pressed ? Style.hoverWashOpacity : 0
            visible: opacity > 0
        }
        FocusRing {
            shown: control.visualFocus
            controlRadius: parent.radius
        }
        Rectangle {
            x: control.checked ? parent.width - width - Style.toggleKnobInset : Style.toggleKnobInset
            y: Style.toggleKnobInset
            width: parent.height - 2 * Style.toggleKnobInset
            height: width
            radius: width / 2
            color: Style.white
        }
    }
}
