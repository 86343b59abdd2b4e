pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App
import QtQuick.Templates as T

// What every button of the screen shares: a screen reader's "Press" does what a click does (Qt
// Quick's own buttons ignore it), Return and Enter press it as Space does, and keyboard focus
// shows the focus ring. The look comes from the styles built on it.
T.Button {
    id: control

    // Corner radius of the focus ring's shape.
    property real focusRadius: Style.controlRadius
    // The control that takes the keyboard focus when this one disappears while it has it (the
    // screen's focus keeper moves it there); none: the next control in reading order.
    property Item replacement: null

    // One path for pointer, keyboard and assistive presses: a disabled or hidden button does nothing.
    function activate() {
        if (enabled && visible) {
            clicked()
        }
    }

    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    FocusRing {
        shown: control.visualFocus
        controlRadius: control.focusRadius
    }
}
