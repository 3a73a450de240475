import QtQuick
import Tovra

// The client's single-line text field: a rounded filled box without border, a hint while
// empty, and for passwords an eye button that shows or hides the text.
Rectangle {
    id: input

    property string hint: ""
    // A password field: the text starts hidden and the eye button is shown.
    property bool obscure: false
    // The keyboard action (Qt.EnterKeyNext, Qt.EnterKeyDone, ...).
    property int enterKeyType: Qt.EnterKeyDefault
    // The keyboard type (Qt.ImhEmailCharactersOnly, Qt.ImhDigitsOnly, ...).
    property int inputMethodHints: Qt.ImhNone
    property alias text: field.text
    // Hidden now; taken from obscure once, then changed only by the eye button.
    property bool obscured: false

    signal submitted(string text)

    function forceActiveFocus() { field.forceActiveFocus(); }

    Component.onCompleted: obscured = obscure

    implicitWidth: 200
    implicitHeight: 48
    radius: 10
    color: Theme.inputFill

    TextInput {
        id: field
        anchors.left: parent.left
        anchors.right: eye.visible ? eye.left : parent.right
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 16
        rightPadding: eye.visible ? 0 : 16
        font.pixelSize: 16
        color: Theme.onSurface
        selectionColor: Theme.withAlpha(Theme.primary, 0.35)
        selectedTextColor: Theme.onSurface
        selectByMouse: true
        clip: true
        echoMode: input.obscured ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        inputMethodHints: input.inputMethodHints | (input.obscured ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
        EnterKey.type: input.enterKeyType
        onAccepted: input.submitted(text)

        Text {
            anchors.fill: parent
            leftPadding: field.leftPadding
            verticalAlignment: Text.AlignVCenter
            text: input.hint
            font.pixelSize: 16
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            visible: field.text.length === 0 && field.preeditText.length === 0
        }
    }

    Pressable {
        id: eye
        visible: input.obscure
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 20 + 28
        action: () => { input.obscured = !input.obscured; }

        AppIcon {
            anchors.centerIn: parent
            name: input.obscured ? "visibility_off" : "visibility"
            size: 20
            color: Theme.onSurfaceVariant
        }
    }
}
