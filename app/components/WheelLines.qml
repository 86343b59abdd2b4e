pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// Lies over a Flickable's view: a mouse wheel's notch moves it by the desktop's lines (three unless
// the desktop says otherwise), each a line of body text, and a touchpad by its own pixels, instead
// of the flick a notch starts by default. Takes no button: presses and hovering go through.
MouseArea {
    id: wheelArea
    required property Flickable flickable

    parent: flickable
    anchors.fill: parent
    acceptedButtons: Qt.NoButton
    onWheel: wheel => {
        const view = wheelArea.flickable
        const delta = wheel.pixelDelta.y !== 0
            ? -wheel.pixelDelta.y
            : -wheel.angleDelta.y / 120 * Qt.styleHints.wheelScrollLines * Style.wheelLineHeight
        const bottom = Math.max(0, view.contentHeight - view.height)
        if (delta === 0 || bottom <= 0) {
            wheel.accepted = false
            return
        }
        view.cancelFlick()
        view.contentY = Math.max(0, Math.min(bottom, view.contentY + delta))
    }
}
