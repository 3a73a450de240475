import QtQuick
import Tovra

// The list of the panel list pages, pulled down past its top to refresh. A header above the
// rows follows the pull with the refresher's text and the last-update line; a last line
// closes the rows. Without rows (an error, an empty list) the page lays its centred block
// over the list, which stays pullable.
Item {
    id: root

    required property PullRefresh refresher
    property alias model: list.model
    property alias delegate: list.delegate
    property alias spacing: list.spacing
    // False while the page shows a block of its own in place of the rows.
    property bool rowsShown: true

    // A row was tapped; rows reach their list through `ListView.view`.
    signal activated(int index)

    ListView {
        id: list
        anchors.fill: parent
        // A wheel pull opens its gap by moving the rows down, as a drag's overshoot does.
        anchors.topMargin: root.refresher.wheelPull
        clip: true
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        footer: root.rowsShown ? endLine : blank
        onVerticalOvershootChanged: {
            root.refresher.drag(-verticalOvershoot);
        }
        onDraggingChanged: {
            if (!dragging) root.refresher.release();
        }
        Behavior on anchors.topMargin { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

        // A wheel or touchpad scroll past the top pulls as a drag does; the list still
        // scrolls with the same events everywhere else.
        WheelHandler {
            blocking: false
            onWheel: event => {
                if (list.atYBeginning) root.refresher.wheel(event.angleDelta.y, event.pixelDelta.y);
            }
        }
    }

    Component {
        id: blank
        Item {
            readonly property ListView view: ListView.view as ListView
            width: view ? view.width : 0
            height: view ? view.height - view.topMargin - view.bottomMargin : 0
        }
    }
    Component {
        id: endLine
        Item {
            readonly property ListView view: ListView.view as ListView
            width: view ? view.width : 0
            height: 40
            Text {
                anchors.centerIn: parent
                text: qsTr("common.no_more")
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
    }

    // The pull header, in the gap the pull opens above the rows.
    Item {
        anchors.top: parent.top
        width: parent.width
        height: Math.max(0, -list.verticalOvershoot, root.refresher.wheelPull)
        clip: true
        visible: height > 0

        PullRefreshHeader {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            refresher: root.refresher
        }
    }
}
