import QtQuick
import Tovra

// The user's support tickets, newest first as the panel lists them; a tap opens the
// conversation, the plus button a new ticket where the build allows it.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    TicketPageState {
        id: state
        route: page.route
    }

    PageTopBar {
        id: bar
        title: qsTr("ticket.title")
        route: page.route
        onBack: Navigator.popRoute(page.route)

        IconButton {
            objectName: "createTicketButton"
            visible: state.canCreate
            icon: "add"
            color: Theme.primary
            tooltip: qsTr("ticket.create")
            action: () => state.showCreateSheet()
        }
    }

    Item {
        id: body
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
            model: state.body === PanelListState.ListBody ? state.tickets : null
            onActivated: (index) => state.openTicket(index)

            delegate: Item {
                id: row
                required property int index
                required property string subject
                required property string statusKey
                required property color statusColor
                required property string timeText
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
                            spacing: 8

                            Item {
                                width: parent.width
                                height: Math.max(subjectText.implicitHeight, badge.height)

                                Text {
                                    id: subjectText
                                    anchors.left: parent.left
                                    anchors.right: badge.left
                                    anchors.rightMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.subject
                                    textFormat: Text.PlainText
                                    color: Theme.onSurface
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Rectangle {
                                    id: badge
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: badgeText.implicitWidth + 16
                                    height: badgeText.implicitHeight + 6
                                    radius: height / 2
                                    color: Theme.withAlpha(row.statusColor, 0.14)
                                    Text {
                                        id: badgeText
                                        anchors.centerIn: parent
                                        text: qsTr(row.statusKey)
                                        color: Theme.readable(row.statusColor, badge.color)
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                            Text {
                                text: row.timeText
                                color: Theme.onSurfaceVariant
                                font.pixelSize: 12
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
            emptyIcon: "headset"
            emptyText: qsTr("ticket.no_tickets")
            emptyHint: state.canCreate ? qsTr("ticket.empty_hint") : ""
            emptyActionText: state.canCreate ? qsTr("ticket.create") : ""
            onEmptyAction: state.showCreateSheet()
        }
    }
}
