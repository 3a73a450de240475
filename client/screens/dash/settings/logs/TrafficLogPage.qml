import QtQuick
import Tovra

// This month's traffic records as the panel keeps them, one card a record: the day, the
// server rate, and what was uploaded and downloaded.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    TrafficLogPageState {
        id: state
        route: page.route
    }

    PageTopBar {
        id: bar
        title: qsTr("settings.traffic_log")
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
            model: state.body === PanelListState.ListBody ? state.records : null

            delegate: Item {
                id: row
                required property string dateText
                required property string rateText
                required property string uploadText
                required property string downloadText
                readonly property ListView view: ListView.view as ListView

                width: view ? view.width : 0
                height: card.height

                AppCard {
                    id: card
                    x: 16
                    width: parent.width - 32
                    padding: 16

                    Column {
                        width: parent.width
                        spacing: 12

                        Item {
                            width: parent.width
                            height: Math.max(date.implicitHeight, rate.height)
                            Text {
                                id: date
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.dateText
                                color: Theme.onSurface
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            Rectangle {
                                id: rate
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: rateLabel.implicitWidth + 14
                                height: rateLabel.implicitHeight + 6
                                radius: 6
                                color: Theme.withAlpha(Theme.primary, 0.14)
                                Text {
                                    id: rateLabel
                                    anchors.centerIn: parent
                                    text: row.rateText
                                    color: Theme.primary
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
                        Row {
                            width: parent.width
                            Column {
                                width: parent.width / 2
                                spacing: 4
                                Text {
                                    text: qsTr("traffic.upload")
                                    color: Theme.onSurfaceVariant
                                    font.pixelSize: 12
                                }
                                Text {
                                    text: row.uploadText
                                    color: Theme.onSurface
                                    font.pixelSize: 15
                                }
                            }
                            Column {
                                width: parent.width / 2
                                spacing: 4
                                Text {
                                    anchors.right: parent.right
                                    text: qsTr("traffic.download")
                                    color: Theme.onSurfaceVariant
                                    font.pixelSize: 12
                                }
                                Text {
                                    anchors.right: parent.right
                                    text: row.downloadText
                                    color: Theme.onSurface
                                    font.pixelSize: 15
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
            emptyText: qsTr("traffic.no_records")
        }
    }
}
