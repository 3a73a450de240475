import QtQuick
import Tovra

// The home screen in portrait (the desktop window): the background over the whole screen and
// one column of banner, notices, the status word, the connect card, the node card and the
// subscription card, with room for the tab bar at the bottom.
Item {
    id: layout

    required property HomePageState home
    readonly property real s: home.layoutScale
    readonly property real fixedHeight: (banner.visible ? banner.height + 10 : 0) +
                                        (carousel.visible ? carousel.height + 10 : 0) + hero.height +
                                        connect.height + 10 + node.height + 10 + subscription.height + 84
    readonly property real free: Math.max(0, column.height - fixedHeight)

    AuroraBackground {
        anchors.fill: parent
        connected: layout.home.connection.connectedNow
        busy: false
    }

    Column {
        id: column
        x: 20 * layout.s
        y: 10
        width: parent.width - 40 * layout.s
        height: parent.height - 10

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
        Item { width: 1; height: layout.free * 2 / 5 }
        HomeHero {
            id: hero
            width: parent.width
            home: layout.home
            layoutScale: layout.s
        }
        Item { width: 1; height: layout.free * 3 / 5 }
        HomeConnectCard {
            id: connect
            width: parent.width
            home: layout.home
            layoutScale: layout.s
        }
        Item { width: 1; height: 10 }
        HomeNodeCard {
            id: node
            width: parent.width
            home: layout.home
            layoutScale: layout.s
        }
        Item { width: 1; height: 10 }
        SubscriptionCard {
            id: subscription
            width: parent.width
            card: layout.home.subscribeCard
            layoutScale: layout.s
        }
    }
}
