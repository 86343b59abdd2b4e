pragma ComponentBehavior: Bound
import QtQuick
import Skelda.App

// The application's one window: a phone-sized, resizable window showing ContentView over the
// model. Dark throughout; standard controls take `Style.tint`.
Window {
    id: window
    required property AppModel model

    width: Style.windowWidth
    height: Style.windowHeight
    minimumWidth: Style.windowMinimumWidth
    minimumHeight: Style.windowMinimumHeight
    visible: true
    title: "Skelda NLOS"
    color: Style.background

    ContentView {
        objectName: "contentView"
        // The window's own size, known from the start, so the first layout pass already has it.
        width: window.width
        height: window.height
        model: window.model
    }
}
