import QtQuick
import Tovra

// A scrolling page of one column that refreshes when pulled down past its top (the plans,
// the settings tab); PullRefresh decides when a refresh starts. The lists of panel records
// use PullRefreshList instead.
Flickable {
    id: flick

    required property PullRefresh refresher
    default property alias content: body.data
    // The "no more" line past the end of the content.
    property bool endLine: true
    // The page colour behind the content, for the fades that show there is more to scroll.
    property color surface: Theme.background
    readonly property real headerHeight: 52

    contentWidth: width
    contentHeight: Math.max(body.implicitHeight, height - topMargin + 1)
    boundsBehavior: Flickable.DragOverBounds
    // The content stays during a refresh, so the header stays open above it meanwhile.
    topMargin: refresher.holding ? headerHeight : 0
    clip: true

    Behavior on topMargin { NumberAnimation { duration: Theme.transitionMs; easing.type: Easing.OutCubic } }

    onVerticalOvershootChanged: if (dragging) flick.refresher.drag(Math.max(0, -verticalOvershoot))
    onDraggingChanged: if (!dragging) flick.refresher.release()

    // A wheel or touchpad scroll past the top pulls as a drag does; the Flickable still
    // scrolls with the same events everywhere else.
    WheelHandler {
        blocking: false
        onWheel: event => {
            if (flick.atYBeginning) flick.refresher.wheel(event.angleDelta.y, event.pixelDelta.y);
        }
    }

    Item {
        id: header
        y: flick.refresher.wheelPull - flick.headerHeight
        width: flick.width
        height: flick.headerHeight
        visible: flick.refresher.holding || flick.verticalOvershoot < 0 || flick.refresher.wheelPull > 0
        Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

        PullRefreshHeader {
            anchors.centerIn: parent
            refresher: flick.refresher
        }
    }

    Column {
        id: body
        y: flick.refresher.wheelPull
        width: flick.width
        Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    // Fades over the cut edges: a page taller than the window shows that it scrolls. Parented
    // to the view itself, so they stay in place while the content moves.
    ScrollShadow {
        parent: flick
        anchors.fill: parent
        target: flick
        color: flick.surface
    }

    // Past the end of the list there is nothing more to load.
    Text {
        y: flick.contentHeight + 12
        width: flick.width
        horizontalAlignment: Text.AlignHCenter
        visible: flick.endLine && flick.verticalOvershoot > 0
        text: qsTr("common.no_more")
        color: Theme.withAlpha(Theme.onSurfaceVariant, 0.7)
        font.pixelSize: 12
    }
}
