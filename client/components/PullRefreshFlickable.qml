import QtQuick
import Tovra

// A vertically scrolling page that refreshes when pulled down past its header: the header
// shows the shared refresh texts of PullRefresh, which decides when a refresh starts.
Flickable {
    id: flick

    required property PullRefresh refresher
    default property alias content: body.data
    // The "no more" line past the end of the content.
    property bool endLine: true
    readonly property real headerHeight: 52

    contentWidth: width
    contentHeight: Math.max(body.implicitHeight, height - topMargin + 1)
    // The header stays open while a refresh runs and while its outcome shows.
    readonly property bool holding: refresher.phase === PullRefresh.Refreshing || refresher.phase === PullRefresh.Done
                                    || refresher.phase === PullRefresh.Failed

    boundsBehavior: Flickable.DragOverBounds
    topMargin: holding ? headerHeight : 0
    clip: true

    Behavior on topMargin { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    onVerticalOvershootChanged: if (dragging) flick.refresher.drag(Math.max(0, -verticalOvershoot))
    onDraggingChanged: if (!dragging) flick.refresher.release()

    Item {
        id: header
        y: -flick.headerHeight
        width: flick.width
        height: flick.headerHeight
        visible: flick.holding || flick.verticalOvershoot < 0

        Column {
            anchors.centerIn: parent
            spacing: 2

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                ActivityIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: flick.refresher.phase === PullRefresh.Refreshing
                    size: 16
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: flick.refresher.phase === PullRefresh.Pulling || flick.refresher.phase === PullRefresh.Armed
                    name: "arrow_downward"
                    size: 16
                    color: Theme.onSurfaceVariant
                    rotation: flick.refresher.phase === PullRefresh.Armed ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 150 } }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr(flick.refresher.textKey)
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: flick.refresher.lastUpdate !== ""
                text: Translator.fill(qsTr("common.last_update"), [flick.refresher.lastUpdate])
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
        visible: flick.endLine && flick.verticalOvershoot > 0
        text: qsTr("common.no_more")
        color: Theme.withAlpha(Theme.onSurfaceVariant, 0.7)
        font.pixelSize: 12
    }
}
