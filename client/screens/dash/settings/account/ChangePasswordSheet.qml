import QtQuick
import Tovra

// The change-password sheet: the current password, the new one twice, and the submit button.
BottomSheetWrapper {
    id: sheetView

    required property Sheet sheet
    readonly property ChangePasswordSheetState form: sheet.state as ChangePasswordSheetState

    useViewInsets: true

    Text {
        text: qsTr("settings.change_password")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    Item { width: 1; height: 16 }
    PasswordField {
        objectName: "oldPassword"
        width: parent.width
        hint: qsTr("settings.old_password")
        enterKeyType: Qt.EnterKeyNext
        onTextChanged: if (sheetView.form) sheetView.form.oldPassword = text
    }
    Item { width: 1; height: 12 }
    PasswordField {
        objectName: "newPassword"
        width: parent.width
        hint: qsTr("settings.new_password")
        enterKeyType: Qt.EnterKeyNext
        onTextChanged: if (sheetView.form) sheetView.form.newPassword = text
    }
    Item { width: 1; height: 12 }
    PasswordField {
        objectName: "confirmPassword"
        width: parent.width
        hint: qsTr("settings.confirm_new_password")
        enterKeyType: Qt.EnterKeyDone
        onTextChanged: if (sheetView.form) sheetView.form.confirmation = text
        onSubmitted: if (sheetView.form) sheetView.form.submit()
    }
    actions: [
        AppButton {
            width: parent.width
            enabled: sheetView.form ? !sheetView.form.submitting : false
            text: sheetView.form && sheetView.form.submitting ? qsTr("settings.submitting") : qsTr("settings.confirm_change")
            onClicked: sheetView.form.submit()
        }
    ]
}
