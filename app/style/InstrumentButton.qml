pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Templates as T

// What every button of the screen shares: a screen reader's "Press" does what a click does (Qt
// Quick's own buttons ignore it), Return and Enter press it as Space does, keyboard focus shows the
// focus ring, a resting pointer washes it lighter (a link also takes the pointing hand) and, when
// `toolTip` is set, shows that text after the desktop's pause. The look comes from the styles
// built on it.
T.Button {
    id: control

    // Corner radius of the focus ring's shape.
    property real focusRadius: Style.controlRadius
    // The control that takes the keyboard focus when this one disappears while it has it (the
    // screen's focus keeper moves it there); none: the next control in reading order.
    property Item replacement: null
    // Shown on hover: the whole label of a shortened control, or what a short one stands for.
    property string toolTip: ""
    readonly property bool hoverShown: hovered && enabled

    hoverEnabled: true

    // One path for pointer, keyboard and assistive presses: a disabled or hidden button does nothing.
    function activate() {
        if (enabled && visible) {
            clicked()
        }
    }

    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    HoverHandler {
        cursorShape: control.Accessible.role === Accessible.Link ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    Rectangle {
        anchors.fill: parent
        radius: control.focusRadius
        color: Style.white
        opacity: control.hoverShown && !control.down ? Style.hoverWashOpacity : 0
        visible: opacity > 0
    }
    InstrumentToolTip {
        objectName: control.objectName + "ToolTip"
        visible: control.hoverShown && control.toolTip.length > 0
        text: control.toolTip
    }

    FocusRing {
        shown: control.visualFocus
        controlRadius: control.focusRadius
    }
}
