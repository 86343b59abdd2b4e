pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// The keyboard focus indicator of every focusable control: an outline in the field accent just
// outside the control's shape. Shown only while `shown` (a control's visual focus), so a pointer
// press never draws it.
Rectangle {
    property bool shown: false
    // The corner radius of the control it outlines.
    property real controlRadius: Style.controlRadius

    anchors.fill: parent
    anchors.margins: -Style.focusRingOffset
    z: 1
    visible: shown
    radius: controlRadius + Style.focusRingOffset
    color: "transparent"
    border.color: Style.focusRingColor
    border.width: Style.focusRingWidth
    Accessible.ignored: true
}
