import QtQuick
import Tovra

// The payment step's bottom button: "pay <amount>", a spinner while the checkout runs,
// dimmed without a chosen method.
AppButton {
    id: button

    required property OrderPaymentStep step

    objectName: "payButton"
    enabled: step.canPay
    busy: step.paying
    text: Translator.fill(qsTr("purchase.pay_now"), [step.payAmountText])
    onClicked: button.step.pay()
}
