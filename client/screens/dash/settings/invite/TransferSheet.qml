import QtQuick
import Tovra

// Moves commission into the account balance: the balance as it was when the sheet opened
// and an amount in whole yuan.
BottomSheetWrapper {
    id: sheetView

    required property Sheet sheet
    readonly property TransferSheetState form: sheet.state as TransferSheetState

    useViewInsets: true

    Text {
        text: qsTr("invite.transfer")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    Item { width: 1; height: 16 }
    CommissionBalanceBox {
        width: parent.width
        amount: sheetView.form ? sheetView.form.balanceText : ""
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "transferAmount"
        width: parent.width
        hint: qsTr("invite.transfer_amount")
        inputMethodHints: Qt.ImhDigitsOnly
        enterKeyType: Qt.EnterKeyDone
        text: sheetView.form ? sheetView.form.amountText : ""
        onTextChanged: if (sheetView.form) sheetView.form.amountText = text
        onSubmitted: if (sheetView.form && !sheetView.form.submitting) sheetView.form.submit()
    }
    actions: [
        AppButton {
            width: parent.width
            enabled: sheetView.form ? !sheetView.form.submitting : false
            text: sheetView.form && sheetView.form.submitting ? qsTr("common.loading") : qsTr("common.confirm")
            onClicked: sheetView.form.submit()
        }
    ]
}
