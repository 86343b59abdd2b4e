pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// Section 05: where the stream stands ("Connected to host:port"), endpoint and pairing token
// fields bound both ways to the model, each with the line that names what a refused setup found
// wrong with it, connect or (while a transport is active) disconnect in the same place with
// reconnect beside it, forget while a token is stored.
ColumnLayout {
    id: section
    required property AppModel model
    // The stream colour of the evidence presentation.
    property color streamColor: Style.mutedGrey

    Layout.fillWidth: true
    spacing: Style.cardSpacing

    component FieldCaption: Text {
        Layout.fillWidth: true
        color: Style.mutedGrey
        font.family: Style.mono
        font.pixelSize: Style.caption2Size
        font.bold: true
        font.letterSpacing: Style.captionTracking
        Accessible.name: text
    }

    // A field's problem: what the refused setup found wrong with it, in the error colour.
    component FieldProblem: SelectableText {
        Layout.fillWidth: true
        visible: text.length > 0
        color: Style.blockedRed
        font.family: Style.systemFamily
        font.pixelSize: Style.captionSize
        wrapMode: TextEdit.WordWrap
    }

    RowLayout {
        objectName: "transportStateRow"
        Layout.fillWidth: true
        spacing: Style.chipSpacing
        Accessible.role: Accessible.StaticText
        Accessible.name: transportState.text
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: Style.chipDotSize
            implicitHeight: Style.chipDotSize
            radius: width / 2
            color: section.streamColor
            Accessible.ignored: true
        }
        Text {
            id: transportState
            objectName: "transportState"
            Layout.fillWidth: true
            text: ScreenFormat.transportState(section.model.connectionState, section.model.transportActive,
                                              section.model.streamAuthority)
            color: section.model.transportActive ? Style.white : Style.detailGrey
            font.family: Style.mono
            font.weight: Style.medium
            font.pixelSize: Style.monoLabelSize
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Accessible.ignored: true
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Style.groupSpacing
        FieldCaption { text: "SECURE ENDPOINT" }
        InstrumentInputModifier {
            id: endpointField
            objectName: "endpointField"
            Layout.fillWidth: true
            text: section.model.endpointText
            placeholderText: "wss://pipeline.example.org/api/v1/nlos/ws"
            wrapsWhenIdle: true
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
            accessibleFieldName: "Secure WebSocket endpoint"
            onTextEdited: section.model.endpointText = text
            onAccepted: section.model.connectStream()
            // Leaving the field shows the address from its start again.
            onActiveFocusChanged: if (!activeFocus) ensureVisible(0)
        }
        FieldProblem {
            objectName: "endpointProblem"
            text: ScreenFormat.endpointFieldProblem(section.model.setupFailure)
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Style.groupSpacing
        FieldCaption { text: "PAIRING TOKEN" }
        InstrumentInputModifier {
            id: tokenField
            objectName: "tokenField"
            Layout.fillWidth: true
            text: section.model.pairingToken
            echoMode: TextInput.Password
            placeholderText: section.model.storedTokenAvailable ? ScreenWords.tokenStoredPlaceholder : "Pairing token"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                              | Qt.ImhHiddenText
            accessibleFieldName: "Pairing token"
            onTextEdited: section.model.pairingToken = text
            onAccepted: section.model.connectStream()
        }
        FieldProblem {
            objectName: "tokenProblem"
            text: ScreenFormat.tokenFieldProblem(section.model.setupFailure)
        }
    }
    // The first place holds the primary action: Connect, and while a transport is active
    // Disconnect in exactly its place, so a second press where the first one landed undoes it.
    // Reconnect appears under it.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Style.buttonRowSpacing
        InstrumentPrimaryButtonStyle {
            id: connectButton
            objectName: "connectButton"
            visible: !section.model.transportActive
            text: "Connect secure stream"
            accent: Style.signalCyan
            replacement: disconnectButton
            onClicked: section.model.connectStream()
        }
        InstrumentPrimaryButtonStyle {
            id: disconnectButton
            objectName: "disconnectButton"
            visible: section.model.transportActive
            text: "Disconnect"
            accent: Style.signalCyan
            replacement: connectButton
            onClicked: section.model.disconnectStream()
        }
        InstrumentSecondaryButtonStyle {
            id: reconnectButton
            objectName: "reconnectButton"
            visible: section.model.transportActive
            text: "Reconnect secure stream"
            accent: Style.signalCyan
            replacement: connectButton
            onClicked: section.model.connectStream()
        }
    }
    InstrumentButton {
        id: forget
        objectName: "forgetButton"
        visible: section.model.storedTokenAvailable
        Layout.fillWidth: true
        implicitHeight: Math.max(Style.textButtonMinHeight, implicitContentHeight)
        text: "Forget stored token"
        onClicked: section.model.forgetStoredTokens()
        contentItem: Text {
            text: forget.text
            color: Style.blockedRed
            font.family: Style.mono
            font.pixelSize: Style.captionSize
            font.bold: true
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Style.footnoteSpacing
        Accessible.role: Accessible.StaticText
        Accessible.name: footnote.text
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "lock.shield"
            color: Style.detailGrey
            size: Style.captionSize
            Accessible.ignored: true
        }
        Text {
            id: footnote
            Layout.fillWidth: true
            text: ScreenWords.tokenStaysInKeyring
            color: Style.detailGrey
            font.family: Style.systemFamily
            font.pixelSize: Style.captionSize
            wrapMode: Text.WordWrap
            Accessible.ignored: true
        }
    }
}
