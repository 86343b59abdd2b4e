pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// Inside a text that may be shortened (elided, or cut at its line count): while the pointer rests
// on it and it shows less than its whole text, a tooltip shows the whole of it.
Item {
    id: area
    // The shortened text: its `text` and `truncated`.
    required property Item shortened

    anchors.fill: parent
    HoverHandler {
        id: hover
    }
    InstrumentToolTip {
        objectName: area.shortened.objectName + "ToolTip"
        visible: hover.hovered && area.shortened.truncated
        text: area.shortened.text
    }
}
