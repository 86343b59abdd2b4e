pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// One row of a list on `well` (provenance, capabilities): its children in a row, inset on every
// side, at least `minimumHeight` high, with a hairline rule under it unless it is the last row.
// Read by accessibility as one element named by the user of the row.
Item {
    id: row
    property bool showsRule: false
    property real minimumHeight: Style.listRowMinHeight
    property alias spacing: layout.spacing
    default property alias content: layout.data

    implicitWidth: layout.implicitWidth + 2 * Style.wellInset
    implicitHeight: Math.max(minimumHeight, layout.implicitHeight + 2 * Style.wellInset)
    Accessible.role: Accessible.StaticText

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: Style.wellInset
        spacing: Style.listRowSpacing
    }
    Rectangle {
        visible: row.showsRule
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Style.hairlineWidth
        color: Style.hairline
    }
}
