import QtQuick
import Tovra

// A vertically scrolling page that refreshes when pulled down past its header: the header
// shows the shared refresh texts of PullRefreshState, which decides when a refresh starts.
Flickable {
    id: flick

    required property PullRefreshState pull
    default property alias content: body.data
    readonly property real headerHeight: 52

    contentWidth: width
    contentHeight: Math.max(body.implicitHeight, height - topMargin + 1)
    boundsBehavior: flick.pull.enabled ? Flickable.DragOverBounds : Flickable.StopAtBounds
    topMargin: flick.pull.holding ? headerHeight : 0
    clip: true

    Behavior on topMargin { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    onVerticalOvershootChanged: if (dragging) flick.pull.drag(Math.max(0, -verticalOvershoot))
    onDraggingChanged: if (!dragging) flick.pull.release()

    Item {
        id: header
        y: -flick.headerHeight
        width: flick.width
        height: flick.headerHeight
        visible: flick.pull.holding || flick.verticalOvershoot < 0

        Column {
            anchors.centerIn: parent
            spacing: 2

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                ActivityIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: flick.pull.phase === PullRefreshState.Refreshing
                    size: 16
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: flick.pull.phase === PullRefreshState.Pulling || flick.pull.phase === PullRefreshState.Armed
                    name: "arrow_downward"
                    size: 16
                    color: Theme.onSurfaceVariant
                    rotation: flick.pull.phase === PullRefreshState.Armed ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 150 } }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: flick.pull.statusText
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: flick.pull.lastUpdateText
                color: Theme.withAlpha(Theme.onSurfaceVariant, 0.7)
                font.pixelSize: 11
            }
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
        visible: flick.verticalOvershoot > 0
        text: flick.pull.noMoreText
        color: Theme.withAlpha(Theme.onSurfaceVariant, 0.7)
        font.pixelSize: 12
    }
}
