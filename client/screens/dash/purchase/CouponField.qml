import QtQuick
import Tovra

// The coupon code field: the shared text field with its hint, and a green check at its end
// while a coupon is applied. Enter runs the check.
IosStyleInput {
    id: box

    property BuySheetState buy: null

    objectName: "couponField"
    hint: qsTr("purchase.coupon_hint")
    enterKeyType: Qt.EnterKeyDone
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    text: box.buy ? box.buy.couponText : ""
    onTextChanged: if (box.buy) box.buy.couponText = text
    onSubmitted: if (box.buy) box.buy.validateCoupon()

    trailing: AppIcon {
        visible: box.buy !== null && box.buy.couponApplied
        name: "check_circle"
        size: 18
        color: Theme.green
    }
}
