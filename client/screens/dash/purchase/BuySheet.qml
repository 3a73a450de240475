import QtQuick
import QtQuick.Window
import Tovra

// The buy sheet: the plan's period and a coupon with the price, the discount and the total,
// then the order's payment step. The handle, the step indicator and the bottom button stay
// in place while the body scrolls.
Item {
    id: frame

    required property Sheet sheet
    readonly property BuySheetState buy: sheet.state as BuySheetState
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.85
    readonly property real fixedHeight: 12 + 4 + 14 + indicator.height + 14 + 16 + 48 + 16

    implicitHeight: Math.min(maxHeight, fixedHeight + (buy && buy.step === 1 ? payBody.implicitHeight : planBody.implicitHeight))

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
        firstLabel: qsTr("purchase.plan_info")
        secondLabel: qsTr("purchase.order_info")
        step: frame.buy ? frame.buy.step : 0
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
        contentHeight: frame.buy && frame.buy.step === 1 ? payBody.implicitHeight : planBody.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        BuyPlanStep {
            id: planBody
            visible: frame.buy !== null && frame.buy.step === 0
            width: body.width
            buy: frame.buy
        }
        OrderPaymentView {
            id: payBody
            visible: frame.buy !== null && frame.buy.step === 1
            width: body.width
            step: frame.buy ? frame.buy.payment : null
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
            objectName: "submitOrder"
            visible: frame.buy !== null && frame.buy.step === 0
            anchors.fill: parent
            enabled: frame.buy !== null && !frame.buy.submitting
            busy: frame.buy !== null && frame.buy.submitting
            text: qsTr("purchase.submit_order")
            onClicked: frame.buy.submitOrder()
        }
        OrderPayButton {
            visible: frame.buy !== null && frame.buy.step === 1
            anchors.fill: parent
            step: frame.buy ? frame.buy.payment : null
        }
    }
}
