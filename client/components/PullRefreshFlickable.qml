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

    Item {
        id: header
        y: -flick.headerHeight
        width: flick.width
        height: flick.headerHeight
        visible: flick.refresher.holding || flick.verticalOvershoot < 0

        PullRefreshHeader {
            anchors.centerIn: parent
            refresher: flick.refresher
        }
    }

    Column {
        id: body
        width: flick.width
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
