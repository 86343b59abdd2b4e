pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// A hero cell: caption over a one-line value in the value's colour, on `panel` with a faint
// border of that colour.
Rectangle {
    id: cell
    property string caption
    property string value
    property color valueColor: Style.mutedGrey
    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 2 * Style.heroCellInset
    implicitHeight: Math.max(Style.heroCellMinHeight, column.implicitHeight + 2 * Style.heroCellInset)
    radius: Style.cellRadius
    color: Style.panel
    border.color: Style.withOpacity(valueColor, Style.heroCellBorderOpacity)
    border.width: Style.hairlineWidth
    Accessible.role: Accessible.StaticText
    Accessible.name: caption + ", " + value

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: Style.heroCellInset
        spacing: Style.heroCellInnerSpacing
        Text {
            Layout.fillWidth: true
            text: cell.caption
            color: Style.mutedGrey
            font.family: Style.mono
            font.weight: Style.medium
            font.pixelSize: Style.monoCaptionSize
            font.letterSpacing: Style.metricCaptionTracking
            elide: Text.ElideRight
            Accessible.ignored: true
            ShortenedTextTip {
                shortened: parent
            }
        }
        Text {
            objectName: cell.objectName + "Value"
            Layout.fillWidth: true
            text: cell.value
            color: cell.valueColor
            font.family: Style.mono
            font.weight: Style.medium
            font.pixelSize: Style.monoLabelSize
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(Style.monoLabelSize * Style.heroCellValueMinimumScale)
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.ignored: true
            ShortenedTextTip {
                shortened: parent
            }
        }
    }
}
