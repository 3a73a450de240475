import QtQuick
import Tovra

// A withdrawal request: the balance as it was when the sheet opened, the method and the
// account to pay out to. The panel opens a ticket for it; no amount is sent.
BottomSheetWrapper {
    id: sheetView

    required property Sheet sheet
    readonly property WithdrawSheetState form: sheet.state as WithdrawSheetState

    useViewInsets: true

    Text {
        text: qsTr("invite.withdraw")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    Item { width: 1; height: 16 }
    CommissionBalanceBox {
        width: parent.width
        amount: sheetView.form ? sheetView.form.balanceText : ""
    }
    SectionLabel {
        width: parent.width
        text: qsTr("invite.withdraw_method")
    }
    WithdrawMethodPicker {
        width: parent.width
        form: sheetView.form
    }
    Item { width: 1; height: 12 }
    IosStyleInput {
        objectName: "withdrawAccount"
        width: parent.width
        hint: qsTr("invite.enter_withdraw_account")
        enterKeyType: Qt.EnterKeyDone
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        text: sheetView.form ? sheetView.form.account : ""
        onTextChanged: if (sheetView.form) sheetView.form.account = text
    }
    actions: [
        AppButton {
            width: parent.width
            enabled: sheetView.form ? !sheetView.form.submitting : false
            text: sheetView.form && sheetView.form.submitting ? qsTr("settings.submitting") : qsTr("invite.confirm_withdraw")
            onClicked: sheetView.form.submit()
        }
    ]
}
