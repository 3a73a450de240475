import QtQuick
import Tovra

// Sign-in with e-mail and password; links to registration and password reset.
AuthFormLayout {
    id: page

    title: Translator.fill(qsTr("auth.login_title"), [state.appTitle])
    subtitle: qsTr("auth.login_subtitle")
    buttonText: qsTr("auth.login_button")
    showBack: false
    loading: state.loading
    onSubmit: state.handleLogin()

    LoginScreenState { id: state }

    IosStyleInput {
        objectName: "loginEmail"
        width: parent.width
        hint: qsTr("auth.email_hint")
        enterKeyType: Qt.EnterKeyNext
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextChanged: state.email = text
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "loginPassword"
        width: parent.width
        hint: qsTr("auth.password_hint")
        obscure: true
        enterKeyType: Qt.EnterKeyDone
        inputMethodHints: Qt.ImhHiddenText
        onTextChanged: state.password = text
        onSubmitted: state.handleLogin()
    }
    Item { width: 1; height: 12 }
    AuthLink {
        objectName: "toRegister"
        icon: "person_add"
        text: qsTr("auth.no_account_question")
        action: () => state.openRegister()
    }
    AuthLink {
        objectName: "toForgotPassword"
        icon: "info"
        text: qsTr("auth.forgot_password_question")
        action: () => state.openForgotPassword()
    }
}
