import QtQuick
import Tovra

// The home screen on a landscape tablet: content at most 900 wide; the status word on a
// rounded panel of the background above the connect and node cards on the left, the three
// subscription cards on the right.
Item {
    id: layout

    required property HomePageState home
    readonly property real s: home.layoutScale

    Column {
        id: content
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: Math.min(900, parent.width - 40 * layout.s)
        height: parent.height - 10 - 84

        HomeOfflineBanner {
            id: banner
            width: parent.width
            visible: layout.home.offline.offlineMode
            home: layout.home
            layoutScale: layout.s
        }
        Item { width: 1; height: 10; visible: banner.visible }
        HomeNoticeCarousel {
            id: carousel
            width: parent.width
            visible: layout.home.notices.noticeCount > 0
            home: layout.home
            layoutScale: layout.s
        }
        Item { width: 1; height: 10; visible: carousel.visible }

        Row {
            id: panes
            width: parent.width
            height: content.height - y
            spacing: 16

            Column {
                width: (panes.width - panes.spacing) * 3 / 5
                height: panes.height
                spacing: 10

                Item {
                    width: parent.width
                    height: Math.max(0, parent.height - connect.height - node.height - 20)
                    AuroraBackground {
                        anchors.fill: parent
                        radius: 16
                        connected: layout.home.connection.connectedNow
                        busy: false
                    }
                    HomeHero {
                        anchors.centerIn: parent
                        width: parent.width
                        home: layout.home
                        layoutScale: layout.s
                    }
                }
                HomeConnectCard {
                    id: connect
                    width: parent.width
                    home: layout.home
                    layoutScale: layout.s
                }
                HomeNodeCard {
                    id: node
                    width: parent.width
                    home: layout.home
                    layoutScale: layout.s
                }
            }
            SubscriptionTabletCards {
                width: (panes.width - panes.spacing) * 2 / 5
                height: panes.height
                card: layout.home.subscribeCard
                layoutScale: layout.s
            }
        }
    }
}
