import QtQuick
import Tovra

// The e-mail code field with its send button, which shows the cooldown's remaining
// seconds and takes no taps while they run or while a request is on its way.
Item {
    id: row

    required property EmailCodeCooldown cooldown
    property alias text: codeInput.text

    // The send button was tapped.
    signal send()

    implicitHeight: 48

    IosStyleInput {
        id: codeInput
        objectName: "codeInput"
        anchors.left: parent.left
        anchors.right: sendButton.left
        anchors.rightMargin: 12
        hint: qsTr("auth.code_hint")
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhDigitsOnly
    }
    TextMetrics {
        id: labelWidth
        font.pixelSize: 15
        font.weight: Font.DemiBold
        text: row.cooldown.label
    }
    AppButton {
        id: sendButton
        objectName: "sendCode"
        anchors.right: parent.right
        width: Math.max(96, Math.ceil(labelWidth.advanceWidth) + 32)
        height: 48
        text: row.cooldown.label
        enabled: row.cooldown.canSend
        // While it waits, an outline with the remaining seconds in the secondary text colour: a
        // filled grey would look like the code field beside it, in the dark theme above all.
        opacity: 1
        filled: enabled
        tint: enabled ? Theme.primary : Theme.onSurfaceVariant
        onClicked: row.send()
    }
}
