import QtQuick
import Tovra

// The user's orders, newest first as the panel lists them; a tap opens the order.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    OrdersPageState {
        id: state
        route: page.route
    }

    PageTopBar {
        id: bar
        title: qsTr("orders.title")
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ActivityIndicator {
            anchors.centerIn: parent
            visible: state.body === PanelListState.LoadingBody
            color: Theme.primary
        }

        PullRefreshList {
            anchors.fill: parent
            visible: state.body !== PanelListState.LoadingBody
            refresher: state.refresher
            rowsShown: state.body === PanelListState.ListBody
            model: state.body === PanelListState.ListBody ? state.orders : null
            onActivated: (index) => state.openOrder(index)

            delegate: Item {
                id: row
                required property int index
                required property string tradeNo
                required property string statusKey
                required property color statusColor
                required property string periodText
                required property string timeText
                required property string totalText
                readonly property ListView view: ListView.view as ListView
                readonly property PullRefreshList host: view ? view.parent as PullRefreshList : null

                width: view ? view.width : 0
                height: card.height

                Pressable {
                    x: 16
                    width: parent.width - 32
                    height: card.height
                    action: () => { if (row.host) row.host.activated(row.index); }

                    AppCard {
                        id: card
                        width: parent.width
                        padding: 16

                        Column {
                            width: parent.width
                            spacing: 10

                            Item {
                                width: parent.width
                                height: Math.max(tradeText.implicitHeight, chip.height)

                                Text {
                                    id: tradeText
                                    anchors.left: parent.left
                                    anchors.right: chip.left
                                    anchors.rightMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.tradeNo
                                    textFormat: Text.PlainText
                                    color: Theme.onSurfaceVariant
                                    font.pixelSize: 12
                                    font.family: Theme.monoFamily
                                    elide: Text.ElideRight
                                }
                                Rectangle {
                                    id: chip
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: chipText.implicitWidth + 16
                                    height: chipText.implicitHeight + 6
                                    radius: height / 2
                                    color: Theme.withAlpha(row.statusColor, 0.12)
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: qsTr(row.statusKey)
                                        color: Theme.readable(row.statusColor, chip.color)
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.withAlpha(Theme.outline, 0.2)
                            }
                            Item {
                                width: parent.width
                                height: Math.max(info.implicitHeight, total.implicitHeight)

                                Column {
                                    id: info
                                    anchors.left: parent.left
                                    anchors.right: total.left
                                    anchors.rightMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Text {
                                        width: parent.width
                                        visible: row.periodText !== ""
                                        text: row.periodText
                                        textFormat: Text.PlainText
                                        color: Theme.onSurface
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        text: row.timeText
                                        color: Theme.outline
                                        font.pixelSize: 12
                                    }
                                }
                                Text {
                                    id: total
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.totalText
                                    color: Theme.onSurface
                                    font.pixelSize: 20
                                    font.bold: true
                                }
                            }
                        }
                    }
                }
            }
        }

        PanelListBlock {
            anchors.centerIn: parent
            width: parent.width - 48
            list: state
            emptyIcon: "receipt"
            emptyText: qsTr("orders.no_orders")
            emptyHint: qsTr("orders.empty_hint")
            emptyActionText: qsTr("orders.browse_plans")
            onEmptyAction: Navigator.showPlans()
        }
    }
}
