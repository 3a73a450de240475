import QtQuick
import Tovra

// The coupon code field: a filled single-line box with its hint, and a green check at its
// end while a coupon is applied. Enter runs the check.
Rectangle {
    id: box

    property BuySheetState buy: null

    radius: 10
    color: Theme.inputFill

    TextInput {
        id: field
        objectName: "couponField"
        anchors.left: parent.left
        anchors.right: applied.visible ? applied.left : parent.right
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 14
        rightPadding: 8
        font.pixelSize: 15
        color: Theme.onSurface
        selectionColor: Theme.withAlpha(Theme.primary, 0.35)
        selectedTextColor: Theme.onSurface
        selectByMouse: true
        clip: true
        text: box.buy ? box.buy.couponText : ""
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        EnterKey.type: Qt.EnterKeyDone
        onTextChanged: if (box.buy) box.buy.couponText = text
        onAccepted: if (box.buy) box.buy.validateCoupon()

        Text {
            anchors.fill: parent
            leftPadding: field.leftPadding
            verticalAlignment: Text.AlignVCenter
            text: qsTr("purchase.coupon_hint")
            font.pixelSize: 15
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            visible: field.text.length === 0 && field.preeditText.length === 0
        }
    }
    AppIcon {
        id: applied
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: box.buy !== null && box.buy.couponApplied
        name: "check_circle"
        size: 18
        color: Theme.green
    }
}
