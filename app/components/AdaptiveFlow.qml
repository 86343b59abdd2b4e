pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// Its children in one row when their natural widths fit the available width, otherwise stacked
// in one column, leading-aligned, with the same spacing either way. A child wider than the flow
// is narrowed to it (tag pills then shrink their text).
Item {
    id: flow
    property real spacing: Style.flowSpacing
    readonly property var shownChildren: {
        const shown = []
        for (let i = 0; i < children.length; ++i) {
            if (children[i].visible) {
                shown.push(children[i])
            }
        }
        return shown
    }
    readonly property real rowWidth: shownChildren.reduce((sum, child) => sum + child.implicitWidth, 0)
                                     + Math.max(0, shownChildren.length - 1) * spacing
    readonly property real rowHeight: shownChildren.reduce((tallest, child) => Math.max(tallest, child.implicitHeight), 0)
    readonly property real columnHeight: shownChildren.reduce((sum, child) => sum + child.implicitHeight, 0)
                                         + Math.max(0, shownChildren.length - 1) * spacing
    readonly property bool fitsInRow: rowWidth <= width

    function arrange() {
        let offset = 0
        for (const child of shownChildren) {
            child.width = Math.min(child.implicitWidth, width)
            child.height = child.implicitHeight
            if (fitsInRow) {
                child.x = offset
                child.y = (rowHeight - child.implicitHeight) / 2
                offset += child.implicitWidth + spacing
            } else {
                child.x = 0
                child.y = offset
                offset += child.implicitHeight + spacing
            }
        }
    }

    Layout.fillWidth: true
    implicitWidth: rowWidth
    implicitHeight: fitsInRow ? rowHeight : columnHeight
    onWidthChanged: arrange()
    onRowWidthChanged: arrange()
    onRowHeightChanged: arrange()
    onColumnHeightChanged: arrange()
    onShownChildrenChanged: arrange()
    Component.onCompleted: arrange()
}
