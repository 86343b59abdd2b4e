pragma ComponentBehavior: Bound
import QtQuick
import Skelda.App

// The application's one window, resizable, showing ContentView over the model; its title says
// where the stream stands. Dark throughout; standard controls take `Style.tint`. The application
// entry sizes it for the screen on first start.
Window {
    id: window
    required property AppModel model

    width: Style.windowWidth
    height: Style.windowHeight
    minimumWidth: Style.windowMinimumWidth
    minimumHeight: Style.windowMinimumHeight
    // Shown once it has its size (SkeldaNLOSApp), so it never opens at another first.
    visible: false
    title: ScreenFormat.windowTitle(model.connectionState, model.streamAuthority)
    color: Style.background

    ContentView {
        objectName: "contentView"
        // The window's own size, known from the start, so the first layout pass already has it.
        width: window.width
        height: window.height
        model: window.model
    }
}
