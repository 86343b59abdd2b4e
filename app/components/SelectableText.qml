pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// A read-only text the user can select with the mouse or, once clicked, with the keyboard, and
// copy (Ctrl+C, or its context menu): the status line, the export error, the prepared file's path,
// provenance values.
// Screen readers meet it as the plain text it is, named by its text. Not a Tab stop: the page's
// controls keep the Tab order to themselves.
TextEdit {
    id: selectable
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    activeFocusOnTab: false
    persistentSelection: false
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectionColor: Style.tint
    selectedTextColor: Style.background
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.selectableText: true

    // Right button, Menu key or Shift+F10: Copy and Select All (Cut and Paste shown, disabled).
    TextContextMenu {
        id: contextMenu
        target: selectable
    }
    Keys.onPressed: event => {
        if (contextMenu.opensOn(event)) {
            contextMenu.openAtCursor()
            event.accepted = true
        }
    }
}
