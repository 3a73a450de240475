import QtQuick
import Tovra

// The gift-card sheet: the code and the redeem button; Enter redeems too.
BottomSheetWrapper {
    id: sheetView

    required property Sheet sheet

    useViewInsets: true

    RedeemSheetState {
        id: redeem
        sheet: sheetView.sheet
    }

    Text {
        text: qsTr("redeem.title")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    Item { width: 1; height: 6 }
    Text {
        width: parent.width
        text: qsTr("redeem.subtitle")
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "giftCardCode"
        width: parent.width
        hint: qsTr("redeem.code_hint")
        enterKeyType: Qt.EnterKeyDone
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        text: redeem.code
        onTextChanged: redeem.code = text
        onSubmitted: if (!redeem.submitting) redeem.submit()
    }
    actions: [
        AppButton {
            objectName: "redeemButton"
            width: parent.width
            enabled: !redeem.submitting
            text: redeem.submitting ? qsTr("redeem.submitting") : qsTr("redeem.submit")
            onClicked: redeem.submit()
        }
    ]
}
