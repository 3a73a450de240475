import QtQuick
import Tovra

// Registration: the form follows the panel's settings (an e-mail code, an invite code that
// may be mandatory, and a user name with a domain picker when only some domains are allowed).
AuthFormLayout {
    id: page

    title: qsTr("auth.register_title")
    subtitle: qsTr("auth.register_subtitle")
    buttonText: qsTr("auth.register_button")
    showBack: true
    loading: state.loading
    onSubmit: state.handleRegister()
    onBack: Navigator.popRoute(page.route)

    RegisterScreenState {
        id: state
        route: page.route
    }

    IosStyleInput {
        objectName: "registerEmail"
        visible: state.emailSuffixes.length === 0
        width: parent.width
        hint: qsTr("auth.email_hint")
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextChanged: state.email = text
    }
    Item {
        visible: state.emailSuffixes.length > 0
        width: parent.width
        height: 48

        IosStyleInput {
            objectName: "registerUserName"
            anchors.left: parent.left
            anchors.right: domainButton.left
            anchors.rightMargin: 8
            hint: qsTr("auth.username_hint")
            enterKeyType: Qt.EnterKeyNext
            onTextChanged: state.email = text
        }
        Pressable {
            id: domainButton
            objectName: "domainButton"
            anchors.right: parent.right
            implicitWidth: domainRow.implicitWidth + 24
            implicitHeight: 48
            width: implicitWidth
            height: 48
            action: () => {
                page.forceActiveFocus();
                state.showSuffixPicker();
            }

            Rectangle {
                width: domainButton.width
                height: 48
                radius: 10
                color: Theme.inputFill

                Row {
                    id: domainRow
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "@" + state.selectedSuffix
                        color: Theme.onSurface
                        font.pixelSize: 16
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow_drop_down"
                        size: 22
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
    Item { visible: state.codeRequired; width: 1; height: 16 }
    EmailCodeRow {
        visible: state.codeRequired
        width: parent.width
        cooldown: state.cooldown
        onTextChanged: state.code = text
        onSend: state.sendCode()
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "registerPassword"
        width: parent.width
        hint: qsTr("auth.new_password_hint")
        obscure: true
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhHiddenText
        onTextChanged: state.password = text
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "registerConfirmation"
        width: parent.width
        hint: qsTr("auth.confirm_password_hint")
        obscure: true
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhHiddenText
        onTextChanged: state.confirmation = text
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "registerInvite"
        width: parent.width
        hint: state.inviteForced ? qsTr("auth.invite_code_required") : qsTr("auth.invite_code")
        enterKeyType: Qt.EnterKeyDone
        onTextChanged: state.invite = text
        onSubmitted: state.handleRegister()
    }
}
