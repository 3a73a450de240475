import QtQuick
import Tovra

// The buy sheet's first step: the plan, its period chips, the coupon and the price rows.
Column {
    id: step

    property BuySheetState buy: null

    Text {
        width: step.width
        text: step.buy ? step.buy.planName : ""
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
    }
    SectionLabel {
        width: step.width
        text: qsTr("purchase.billing_period")
    }
    PeriodChips {
        width: step.width
        buy: step.buy
    }
    SectionLabel {
        width: step.width
        text: qsTr("purchase.coupon")
    }
    Item {
        width: step.width
        height: 44

        CouponField {
            id: couponField
            anchors.left: parent.left
            anchors.right: verify.left
            anchors.rightMargin: 10
            height: parent.height
            buy: step.buy
        }
        Item {
            id: verify
            anchors.right: parent.right
            width: 76
            height: parent.height

            ActivityIndicator {
                anchors.centerIn: parent
                visible: step.buy !== null && step.buy.couponValidating
                size: 20
            }
            AppButton {
                objectName: "verifyCoupon"
                anchors.fill: parent
                visible: !(step.buy !== null && step.buy.couponValidating)
                filled: false
                fontSize: 14
                text: qsTr("purchase.verify")
                onClicked: if (step.buy) step.buy.validateCoupon()
            }
        }
    }
    Text {
        visible: step.buy !== null && step.buy.couponError !== ""
        width: step.width
        topPadding: 6
        text: step.buy ? step.buy.couponError : ""
        color: Theme.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    SectionLabel {
        width: step.width
        text: qsTr("purchase.cost_detail")
    }
    PriceRow {
        width: step.width
        label: qsTr("purchase.plan_amount")
        amount: step.buy ? step.buy.planAmountText : ""
    }
    PriceRow {
        visible: step.buy !== null && step.buy.couponApplied
        width: step.width
        label: qsTr("purchase.discount")
        amount: step.buy ? step.buy.discountText : ""
        isHighlight: true
    }
    Item { width: 1; height: 4 }
    Rectangle {
        width: step.width
        height: 1
        color: Theme.withAlpha(Theme.outline, 0.25)
    }
    Item { width: 1; height: 4 }
    PriceRow {
        objectName: "orderTotal"
        width: step.width
        label: qsTr("purchase.total")
        amount: step.buy ? step.buy.totalText : ""
        isBold: true
    }
}
