import QtQuick
import Tovra

// The payment step's content: the order's cost rows, the payment methods, the handling fee
// and the amount to pay. The sheet that owns the step shows OrderPayButton below it.
Column {
    id: view

    required property OrderPaymentStep step

    Text {
        width: view.width
        text: qsTr("purchase.confirm_pay_title")
        color: Theme.title
        font.pixelSize: 17
        font.bold: true
        wrapMode: Text.Wrap
    }
    SectionLabel {
        width: view.width
        text: qsTr("purchase.cost_detail")
    }
    CostRows {
        width: view.width
        rows: view.step.costRows
    }
    SectionLabel {
        width: view.width
        text: qsTr("purchase.payment_method")
    }
    Text {
        visible: !view.step.hasMethods
        width: view.width
        text: qsTr("purchase.no_payment_method")
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    PaymentMethodTiles {
        width: view.width
        step: view.step
    }
    Item { width: 1; height: 8 }
    Rectangle {
        width: view.width
        height: 1
        color: Theme.withAlpha(Theme.outline, 0.25)
    }
    Item { width: 1; height: 6 }
    PriceRow {
        visible: view.step.showFee
        width: view.width
        label: qsTr("purchase.fee")
        amount: view.step.feeText
    }
    PriceRow {
        objectName: "actualAmount"
        width: view.width
        label: qsTr("purchase.actual_amount")
        amount: view.step.payAmountText
        isBold: true
    }
    Text {
        visible: view.step.showFee
        width: view.width
        horizontalAlignment: Text.AlignRight
        text: Translator.fill(qsTr("purchase.includes_fee"), [view.step.feeText])
        color: Theme.onSurfaceVariant
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
