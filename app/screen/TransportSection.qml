pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Skelda.App

// Section 05: endpoint and pairing token fields bound both ways to the model, connect or
// reconnect, disconnect while a transport is active, forget while a token is stored.
ColumnLayout {
    id: section
    required property AppModel model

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
    }
    // Connect beside Disconnect while both fit, Disconnect under it otherwise.
    GridLayout {
        id: buttons
        readonly property bool fitsInRow: !disconnectButton.visible
            || connectButton.implicitWidth + columnSpacing + disconnectButton.implicitWidth <= width
        Layout.fillWidth: true
        columns: fitsInRow ? 2 : 1
        columnSpacing: Style.buttonRowSpacing
        rowSpacing: Style.buttonRowSpacing
        InstrumentPrimaryButtonStyle {
            id: connectButton
            objectName: "connectButton"
            text: section.model.transportActive ? "Reconnect secure stream" : "Connect secure stream"
            accent: Style.signalCyan
            onClicked: section.model.connectStream()
        }
        InstrumentSecondaryButtonStyle {
            id: disconnectButton
            objectName: "disconnectButton"
            Layout.fillWidth: !buttons.fitsInRow
            visible: section.model.transportActive
            text: "Disconnect"
            accent: Style.signalCyan
            onClicked: section.model.disconnectStream()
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
