import QtQuick
import Tovra

// A filled password input without outline: every character shown as a dot until its own
// eye button shows the text; each field keeps its own choice, and all start hidden.
Rectangle {
    id: field

    property string hint: ""
    property alias text: input.text
    property int enterKeyType: Qt.EnterKeyDefault
    property bool obscured: true

    signal submitted()

    implicitWidth: 200
    implicitHeight: 48
    radius: 10
    color: Theme.inputFill

    TextInput {
        id: input
        anchors.left: parent.left
        anchors.right: eye.left
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 16
        font.pixelSize: 16
        color: Theme.onSurface
        selectionColor: Theme.withAlpha(Theme.primary, 0.35)
        selectedTextColor: Theme.onSurface
        selectByMouse: true
        clip: true
        echoMode: field.obscured ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        // No predictive text, so no smart dashes or quotes replace what is typed.
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        EnterKey.type: field.enterKeyType
        onAccepted: field.submitted()

        Text {
            anchors.fill: parent
            leftPadding: input.leftPadding
            verticalAlignment: Text.AlignVCenter
            text: field.hint
            font.pixelSize: 16
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            visible: input.text.length === 0 && input.preeditText.length === 0
        }
    }

    Pressable {
        id: eye
        objectName: "eye"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 48
        implicitHeight: 48
        action: () => { field.obscured = !field.obscured; }

        AppIcon {
            x: 14
            y: (eye.height - 20) / 2
            name: field.obscured ? "visibility_off" : "visibility"
            size: 20
            color: Theme.onSurfaceVariant
        }
    }
}
