pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Skelda.App

// The top of the screen: brand line and evidence chip beside the orbital signature, the gradient
// title, the subtitle, the STREAM and EVIDENCE cells and the privacy strip. Stacked in the phone
// column. `compact` (the wide layout) is a band: the orbital signature, then the brand line, the
// title on one line and the subtitle, and the cells over the strip in a side column of
// `sideWidth` on the right.
GridLayout {
    id: hero
    required property EvidencePresenter evidence
    required property int connectionState
    property bool compact: false
    property real sideWidth: 0
    // The small About link beside the brand line was pressed.
    signal aboutRequested()

    columns: compact ? 3 : 2
    columnSpacing: compact ? Style.screenSpacing : Style.heroHeaderSpacing
    rowSpacing: compact ? Style.heroCompactSpacing : Style.heroSpacing

    RowLayout {
        Layout.row: 0
        Layout.column: hero.compact ? 1 : 0
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: Style.heroHeaderSpacing
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Style.heroHeaderSpacing
            RowLayout {
                Layout.fillWidth: true
                spacing: Style.heroHeaderSpacing
                Text {
                    // Shown with no-break spaces, so it breaks only after the slash, never inside
                    // "MOBILE FIELD LAB"; read with plain ones.
                    Accessible.name: "SKELDA / MOBILE FIELD LAB"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: "SKELDA\u00a0/ MOBILE\u00a0FIELD\u00a0LAB"
                    color: Style.mutedGrey
                    font.family: Style.mono
                    font.weight: Style.medium
                    font.pixelSize: Style.monoLabelSize
                    font.letterSpacing: Style.brandTracking
                    wrapMode: Text.WordWrap
                }
                InstrumentButton {
                    id: aboutLink
                    objectName: "aboutLink"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: Math.max(Style.aboutLinkMinHeight, implicitContentHeight)
                    leftPadding: Style.heroHeaderSpacing
                    rightPadding: Style.heroHeaderSpacing
                    focusRadius: Style.smallCellRadius
                    text: "About"
                    toolTip: "About Skelda NLOS: version, licences, project pages (F1)"
                    Accessible.name: "About Skelda NLOS"
                    onClicked: hero.aboutRequested()
                    contentItem: Text {
                        text: aboutLink.text
                        color: Style.tint
                        font.family: Style.mono
                        font.weight: Style.medium
                        font.pixelSize: Style.monoLabelSize
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            StatusChip {
                objectName: "statusChip"
                Layout.fillWidth: true
                label: hero.evidence.label
                color: hero.evidence.color
            }
        }
    }
    OrbitalSignatureView {
        objectName: "orbitalSignature"
        Layout.row: 0
        Layout.column: hero.compact ? 0 : 1
        Layout.rowSpan: hero.compact ? 3 : 1
        Layout.alignment: Qt.AlignTop
        implicitWidth: Style.orbitalSize
        implicitHeight: Style.orbitalSize
        accent: hero.evidence.color
        Accessible.ignored: true
    }

    // "NLOS FIELD" over "MONITOR" (one line in the compact band), both at one size that shrinks
    // (to 0.72 at most) to fit; the compact band sets it at that smallest size.
    Item {
        id: title
        objectName: "heroTitle"
        Layout.row: 1
        Layout.column: hero.compact ? 1 : 0
        Layout.columnSpan: hero.compact ? 1 : 2
        Layout.fillWidth: true
        implicitHeight: titleColumn.implicitHeight
        readonly property real naturalWidth: hero.compact
            ? firstLineMetrics.advanceWidth + spaceMetrics.advanceWidth + secondLineMetrics.advanceWidth
            : Math.max(firstLineMetrics.advanceWidth, secondLineMetrics.advanceWidth)
        readonly property real largest: hero.compact ? Style.heroTitleMinimumScale : 1
        readonly property real scale: naturalWidth <= 0 ? largest
            : Math.max(Style.heroTitleMinimumScale, Math.min(largest, width / naturalWidth))
        Accessible.role: Accessible.Heading
        Accessible.name: "NLOS FIELD MONITOR"

        TextMetrics {
            id: firstLineMetrics
            text: "NLOS FIELD"
            font.family: Style.outfit
            font.weight: Style.bold
            font.pixelSize: Style.heroFontSize
            font.letterSpacing: Style.heroTracking
        }
        TextMetrics {
            id: secondLineMetrics
            text: "MONITOR"
            font: firstLineMetrics.font
        }
        TextMetrics {
            id: spaceMetrics
            text: "\u00a0"
            font: firstLineMetrics.font
        }
        Grid {
            id: titleColumn
            width: parent.width
            columns: hero.compact ? 2 : 1
            columnSpacing: hero.compact ? spaceMetrics.advanceWidth * title.scale : 0
            Text {
                id: firstLine
                // Its own width: the scale makes the title fit the column.
                text: "NLOS FIELD"
                color: Style.white
                font.family: Style.outfit
                font.weight: Style.bold
                font.pixelSize: Style.heroFontSize * title.scale
                font.letterSpacing: Style.heroTracking * title.scale
                clip: true
                Accessible.ignored: true
            }
            GradientText {
                id: secondLine
                text: "MONITOR"
                startColor: Style.signalCyan
                endColor: Style.verifiedGreen
                font.family: Style.outfit
                font.weight: Style.bold
                font.pixelSize: Style.heroFontSize * title.scale
                font.letterSpacing: Style.heroTracking * title.scale
                width: Math.min(implicitWidth,
                                titleColumn.width - (hero.compact ? firstLine.width + titleColumn.columnSpacing : 0))
                height: implicitHeight
                Accessible.ignored: true
            }
        }
    }

    Text {
        objectName: "heroSubtitle"
        Layout.row: 2
        Layout.column: hero.compact ? 1 : 0
        Layout.columnSpan: hero.compact ? 1 : 2
        Accessible.name: text
        Layout.fillWidth: true
        text: "Review authenticated evidence, sensor provenance, and privacy controls in one fail closed instrument."
        color: Style.detailGrey
        font.family: Style.outfit
        font.weight: Style.regular
        font.pixelSize: Style.heroSubtitleSize
        wrapMode: Text.WordWrap
    }

    RowLayout {
        id: cells
        Layout.row: hero.compact ? 0 : 3
        Layout.column: hero.compact ? 2 : 0
        Layout.columnSpan: hero.compact ? 1 : 2
        Layout.rowSpan: hero.compact ? 2 : 1
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: !hero.compact
        Layout.preferredWidth: hero.compact ? hero.sideWidth : -1
        spacing: Style.heroCellSpacing
        HeroMetricCell {
            objectName: "streamCell"
            Layout.preferredWidth: (cells.width - cells.spacing) / 2
            caption: "STREAM"
            value: ScreenFormat.streamValue(hero.connectionState)
            valueColor: hero.evidence.streamColor
        }
        HeroMetricCell {
            objectName: "evidenceCell"
            Layout.preferredWidth: (cells.width - cells.spacing) / 2
            caption: "EVIDENCE"
            value: hero.evidence.evidenceLevelText
            valueColor: hero.evidence.color
        }
    }

    Rectangle {
        id: privacy
        objectName: "privacyStrip"
        Layout.row: hero.compact ? 2 : 4
        Layout.column: hero.compact ? 2 : 0
        Layout.columnSpan: hero.compact ? 1 : 2
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: !hero.compact
        Layout.preferredWidth: hero.compact ? hero.sideWidth : -1
        implicitHeight: Math.max(Style.privacyMinHeight, privacyRow.implicitHeight)
        radius: height / 2
        color: Style.panelRaised
        border.color: Style.withOpacity(Style.verifiedGreen, Style.privacyBorderOpacity)
        border.width: Style.hairlineWidth
        Accessible.role: Accessible.StaticText
        Accessible.name: "PRIVACY GUARD ACTIVE, FAIL CLOSED"
        RowLayout {
            id: privacyRow
            anchors.fill: parent
            anchors.leftMargin: Style.privacyInset
            anchors.rightMargin: Style.privacyInset
            spacing: Style.privacySpacing
            SymbolIcon {
                name: "lock.shield.fill"
                color: Style.verifiedGreen
                size: Style.monoLabelSize
                Accessible.ignored: true
            }
            Text {
                text: "PRIVACY GUARD ACTIVE"
                color: Style.white
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.monoLabelSize
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "FAIL CLOSED"
                color: Style.mutedGrey
                font.family: Style.mono
                font.weight: Style.medium
                font.pixelSize: Style.monoCaptionSize
                Accessible.ignored: true
            }
        }
    }
}
