import QtQuick
import Tovra

// One order: the status banner, the plan and cost sections and, while it waits for
// payment, the payment methods with the total, cancel and pay.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    OrderDetailPageState {
        id: state
        route: page.route
    }

    PageTopBar {
        id: bar
        title: qsTr("orders.order_detail")
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ActivityIndicator {
            anchors.centerIn: parent
            visible: state.body === OrderDetailPageState.LoadingBody
            color: Theme.primary
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            visible: state.body === OrderDetailPageState.ErrorBody || state.body === OrderDetailPageState.EmptyBody

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: state.body === OrderDetailPageState.ErrorBody ? state.error : qsTr("orders.no_orders")
                color: state.body === OrderDetailPageState.ErrorBody ? Theme.onSurfaceVariant : Theme.outline
                font.pixelSize: 14
            }
            AppButton {
                objectName: "detailRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: state.body === OrderDetailPageState.ErrorBody
                width: Math.min(parent.width, 220)
                filled: false
                icon: "refresh"
                text: qsTr("common.retry")
                onClicked: state.load()
            }
        }

        PullRefreshFlickable {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: payBar.visible ? payBar.top : parent.bottom
            visible: state.body === OrderDetailPageState.OrderBody
            refresher: state.refresher
            endLine: false

            Item { width: 1; height: 16 }

            Rectangle {
                id: banner
                x: 16
                width: parent.width - 32
                height: bannerColumn.implicitHeight + 32
                radius: Theme.cardRadius
                color: Theme.withAlpha(state.statusColor, 0.08)
                readonly property color ink: Theme.readable(state.statusColor, Theme.over(color, Theme.background))
                border.width: 1
                border.color: Theme.withAlpha(state.statusColor, 0.4)

                Column {
                    id: bannerColumn
                    anchors.centerIn: parent
                    spacing: 8
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: state.statusIcon
                        size: 40
                        color: banner.ink
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr(state.statusKey)
                        color: banner.ink
                        font.pixelSize: 16
                        font.bold: true
                    }
                }
            }

            SectionLabel {
                x: 20
                text: qsTr("purchase.plan_info")
                font.bold: true
            }
            AppCard {
                x: 16
                width: parent.width - 32
                padding: 16
                OrderInfoRows {
                    width: parent.width
                    rows: state.planRows
                    page: state
                }
            }

            SectionLabel {
                x: 20
                text: qsTr("purchase.order_info")
                font.bold: true
            }
            AppCard {
                x: 16
                width: parent.width - 32
                padding: 16
                OrderInfoRows {
                    width: parent.width
                    rows: state.costRows
                    page: state
                }
            }

            Column {
                x: 16
                width: parent.width - 32
                visible: state.pending

                SectionLabel {
                    leftPadding: 4
                    visible: state.showMethods
                    text: qsTr("purchase.payment_method")
                    font.bold: true
                }
                OrderMethodTiles {
                    width: parent.width
                    visible: state.showMethods
                    page: state
                }
            }

            Item { width: 1; height: 32 }
        }

        // The total with cancel and pay, pinned below the scrolling order: in view whatever
        // the order's length and the window's size. A card of the theme's own surface, as the
        // tab bar is, so the total and both labels read in either theme.
        Item {
            id: payBar
            objectName: "payBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: state.body === OrderDetailPageState.OrderBody && state.pending
            height: payCard.height + 28

            AppCard {
                id: payCard
                x: 16
                y: 12
                width: parent.width - 32
                padding: 16

                Column {
                    width: parent.width
                    spacing: 14

                    Text {
                        objectName: "payTotal"
                        width: parent.width
                        elide: Text.ElideRight
                        text: qsTr("purchase.total") + "：" + state.payTotalText
                        color: Theme.title
                        font.pixelSize: 18
                        font.bold: true
                    }
                    Row {
                        width: parent.width
                        spacing: 12
                        AppButton {
                            objectName: "cancelOrder"
                            width: (parent.width - 12) / 2
                            filled: false
                            enabled: !state.paying && !state.cancelling
                            busy: state.cancelling
                            text: qsTr("orders.cancel_order")
                            onClicked: state.cancelOrder()
                        }
                        AppButton {
                            objectName: "payOrder"
                            width: (parent.width - 12) / 2
                            enabled: !state.paying && !state.cancelling
                            busy: state.paying
                            text: qsTr("orders.pay_order")
                            onClicked: state.pay()
                        }
                    }
                }
            }
        }
    }
}
