pragma ComponentBehavior: Bound
import QtQuick
import Skelda.App

// The application's one window, resizable, showing ContentView over the model; its title says
// where the stream stands; About and the desktop's window keys live here. Dark throughout; standard controls take `Style.tint`. The application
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

    // The desktop's keys: Ctrl+Q quits, Ctrl+W closes the window (which also ends the program),
    // F1 shows About.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    Shortcut {
        sequence: "F1"
        onActivated: about.open()
    }
    AboutDialog {
        id: about
        objectName: "aboutDialog"
        version: window.model.applicationVersion
        explainerAddress: contentView.explainerAddress
        feedbackAddress: contentView.feedbackAddress
    }

    ContentView {
        id: contentView
        objectName: "contentView"
        onAboutRequested: about.open()
        // The window's own size, known from the start, so the first layout pass already has it.
        width: window.width
        height: window.height
        model: window.model
    }
}
