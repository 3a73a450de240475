import QtQuick
import Tovra

// The panel's notices as one-line cards that turn every 4 s (the state's timer asks for the
// next page) and can be swiped; a tap opens the notice. A pointer pressed on the cards or
// resting over them holds the carousel. With two or more notices, dots below name the page.
Item {
    id: carousel

    required property HomePageState home
    property real layoutScale: 1

    readonly property real pageHeight: 52 * layoutScale
    readonly property bool hasDots: home.notices.noticeCount >= 2
    readonly property real bleed: 8

    implicitHeight: pageHeight + (hasDots ? 7 + dots.implicitHeight : 0)

    function turnTo(index: int, durationMs: int) {
        if (index < 0 || index >= pages.count) return;
        pages.highlightMoveDuration = durationMs;
        pages.currentIndex = index;
    }

    Connections {
        target: carousel.home.notices
        function onNoticePageRequested(index: int, durationMs: int) { carousel.turnTo(index, durationMs); }
    }

    // Wider and taller than the cards by their shadow, so the clip that hides the next page
    // leaves the shadow whole.
    ListView {
        id: pages
        x: -carousel.bleed
        y: -carousel.bleed
        width: parent.width + 2 * carousel.bleed
        height: carousel.pageHeight + 2 * carousel.bleed
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: 0
        preferredHighlightEnd: width
        highlightMoveVelocity: -1
        highlightMoveDuration: 400
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: carousel.home.notices.noticeTitles
        currentIndex: Math.min(carousel.home.notices.noticeIndex, Math.max(0, count - 1))
        onCurrentIndexChanged: if (currentIndex >= 0) carousel.home.notices.noticeIndex = currentIndex

        delegate: Pressable {
            id: page
            required property int index
            required property string modelData
            readonly property HomeNoticeCarousel host: ListView.view ? ListView.view.parent as HomeNoticeCarousel : null

            width: ListView.view ? ListView.view.width : 0
            height: ListView.view ? ListView.view.height : 0
            action: () => page.host.home.notices.noticeTapped(page.index)

            AppCard {
                x: page.host ? page.host.bleed : 0
                y: x
                width: page.width - 2 * x
                height: page.height - 2 * x
                AppIcon {
                    id: megaphone
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "campaign"
                    size: 16 * (page.host ? page.host.layoutScale : 1)
                    color: Theme.primary
                }
                Text {
                    anchors.left: megaphone.right
                    anchors.leftMargin: 10
                    anchors.right: chevron.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.modelData
                    color: Theme.dark ? "white" : Qt.rgba(0, 0, 0, 0.87)
                    font.pixelSize: 13 * (page.host ? page.host.layoutScale : 1)
                    font.weight: Font.Medium
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                AppIcon {
                    id: chevron
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "expand_more"
                    size: 16 * (page.host ? page.host.layoutScale : 1)
                    color: Theme.outline
                }
            }
        }

        // A press or a resting mouse holds the carousel; letting go resumes it 3 s later.
        PointHandler {
            onActiveChanged: active ? carousel.home.notices.carouselHeld() : carousel.home.notices.carouselReleased()
        }
        HoverHandler {
            onHoveredChanged: hovered ? carousel.home.notices.carouselHeld() : carousel.home.notices.carouselReleased()
        }
    }

    Row {
        id: dots
        visible: carousel.hasDots
        anchors.horizontalCenter: parent.horizontalCenter
        y: carousel.pageHeight + 7

        Repeater {
            model: carousel.home.notices.noticeCount
            delegate: Item {
                id: dot
                required property int index
                readonly property HomeNoticeCarousel host: parent ? parent.parent as HomeNoticeCarousel : null
                readonly property bool current: host !== null && host.home.notices.noticeIndex === index

                width: mark.width + 6
                height: 5 + 8

                Rectangle {
                    id: mark
                    anchors.centerIn: parent
                    width: dot.current ? 16 : 5
                    height: 5
                    radius: 3
                    color: dot.current ? Theme.primary : Theme.withAlpha(Theme.primary, 0.25)
                    Behavior on width { NumberAnimation { duration: 250 } }
                    Behavior on color { ColorAnimation { duration: 250 } }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dot.host.turnTo(dot.index, 300)
                }
            }
        }
    }
}
