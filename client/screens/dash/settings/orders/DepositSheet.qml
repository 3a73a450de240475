import QtQuick
import QtQuick.Window
import Tovra

// The top-up sheet: an amount, then the order's payment step. The handle, the step
// indicator and the bottom button stay in place while the body scrolls.
Item {
    id: frame

    required property Sheet sheet
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.85
    readonly property real fixedHeight: 12 + 4 + 14 + indicator.height + 14 + 16 + 48 + 16

    implicitHeight: Math.min(maxHeight, fixedHeight + (deposit.step === 1 ? payBody.implicitHeight : amountBody.implicitHeight))

    DepositSheetState {
        id: deposit
        sheet: frame.sheet
    }

    Rectangle {
        id: handle
        y: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 4
        radius: 2
        color: Theme.sheetHandle
    }

    StepIndicator {
        id: indicator
        anchors.top: handle.bottom
        anchors.topMargin: 14
        width: parent.width
        firstLabel: qsTr("deposit.amount_step")
        secondLabel: qsTr("purchase.order_info")
        step: deposit.step
    }

    Flickable {
        id: body
        anchors.top: indicator.bottom
        anchors.topMargin: 14
        anchors.bottom: footer.top
        anchors.bottomMargin: 16
        x: 20
        width: parent.width - 40
        contentWidth: width
        contentHeight: deposit.step === 1 ? payBody.implicitHeight : amountBody.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        DepositAmountStep {
            id: amountBody
            visible: deposit.step === 0
            width: body.width
            deposit: deposit
        }
        OrderPaymentView {
            id: payBody
            visible: deposit.step === 1
            width: body.width
            step: deposit.payment
        }
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: 20
        width: parent.width - 40
        height: 48

        AppButton {
            objectName: "submitDeposit"
            visible: deposit.step === 0
            anchors.fill: parent
            enabled: deposit.canSubmit
            busy: deposit.submitting
            text: qsTr("purchase.submit_order")
            onClicked: deposit.submitOrder()
        }
        OrderPayButton {
            visible: deposit.step === 1
            anchors.fill: parent
            step: deposit.payment
        }
    }
}
