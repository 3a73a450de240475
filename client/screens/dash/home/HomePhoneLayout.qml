import QtQuick
import Tovra

// The home screen on a landscape phone: the banner, the notices and the status word on a
// rounded panel of the background on the left; the connect, node and subscription cards on
// the right.
Item {
    id: layout

    required property HomePageState home
    readonly property real s: home.layoutScale

    Row {
        id: panes
        x: 20 * layout.s
        y: 10
        width: parent.width - 40 * layout.s
        height: parent.height - 10 - 84
        spacing: 12

        Column {
            width: (panes.width - panes.spacing) / 2
            height: panes.height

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
            Item {
                width: parent.width
                height: Math.max(0, panes.height - (banner.visible ? banner.height + 10 : 0) -
                                 (carousel.visible ? carousel.height + 10 : 0))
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
        }
        Column {
            width: (panes.width - panes.spacing) / 2
            height: panes.height
            spacing: 10

            HomeConnectCard {
                width: parent.width
                home: layout.home
                layoutScale: layout.s
            }
            HomeNodeCard {
                width: parent.width
                home: layout.home
                layoutScale: layout.s
            }
            SubscriptionCard {
                width: parent.width
                card: layout.home.subscribeCard
                layoutScale: layout.s
            }
        }
    }
}
