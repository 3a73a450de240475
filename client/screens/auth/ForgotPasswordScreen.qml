import QtQuick
import Tovra

// Password reset: a code mailed to the account's address, and the new password twice.
AuthFormLayout {
    id: page

    title: qsTr("auth.reset_password")
    subtitle: qsTr("auth.reset_subtitle")
    buttonText: qsTr("auth.reset_button")
    showBack: true
    loading: state.loading
    onSubmit: state.handleReset()
    onBack: Navigator.popRoute(page.route)

    ForgotPasswordScreenState {
        id: state
        route: page.route
    }

    IosStyleInput {
        objectName: "resetEmail"
        width: parent.width
        hint: qsTr("auth.email_hint")
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextChanged: state.email = text
    }
    Item { width: 1; height: 16 }
    EmailCodeRow {
        width: parent.width
        cooldown: state.cooldown
        onTextChanged: state.code = text
        onSend: state.sendCode()
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "resetPassword"
        width: parent.width
        hint: qsTr("auth.new_password_hint")
        obscure: true
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhHiddenText
        onTextChanged: state.password = text
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "resetConfirmation"
        width: parent.width
        hint: qsTr("auth.confirm_password_hint")
        obscure: true
        enterKeyType: Qt.EnterKeyDone
        inputMethodHints: Qt.ImhHiddenText
        onTextChanged: state.confirmation = text
        onSubmitted: state.handleReset()
    }
}
