import QtQuick
import QtQuick.Window
import Tovra

// One notice: a drag handle, the title over a divider, and the body as the panel wrote it,
// scrolling within 60 % of the window. An empty title leaves out title and divider, an
// empty body leaves out the body. The card surface, not the shared sheet's.
Item {
    id: notice

    required property Sheet sheet
    readonly property HomeNoticeSheetArgs args: sheet.state as HomeNoticeSheetArgs
    readonly property string title: args ? args.title : ""
    readonly property string content: args ? args.content : ""
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.6
    readonly property real headHeight: 12 + 4 + 16 + (title !== "" ? heading.implicitHeight + 12 + 1 + 12 : 0)
    readonly property real bottomPad: 16

    implicitHeight: Math.min(maxHeight, headHeight + (content !== "" ? body.implicitHeight : 0) + bottomPad)
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: Theme.sheetRadius
        color: Theme.card
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: Theme.sheetRadius
            color: Theme.card
        }
    }

    Column {
        id: head
        x: 20
        y: 12
        width: parent.width - 40

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.15) : Qt.rgba(0, 0, 0, 0.10)
        }
        Item { width: 1; height: 16 }
        Text {
            id: heading
            visible: notice.title !== ""
            width: parent.width
            text: notice.title
            color: Theme.dark ? "white" : Qt.rgba(0, 0, 0, 0.87)
            font.pixelSize: 17
            font.bold: true
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12; visible: heading.visible }
        Rectangle {
            visible: heading.visible
            width: parent.width
            height: 1
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
        }
        Item { width: 1; height: 12; visible: heading.visible }
    }

    Flickable {
        id: scroller
        visible: notice.content !== ""
        x: 20
        y: notice.headHeight
        width: parent.width - 40
        height: Math.max(0, notice.height - notice.headHeight - notice.bottomPad)
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        // Untrusted text: the component shows HTML cut down to formatting, loads no image and
        // opens only web links, on a tap.
        RichContent {
            id: body
            width: scroller.width
            text: notice.content
        }
    }
    ScrollShadow {
        visible: scroller.visible
        x: scroller.x
        y: scroller.y
        width: scroller.width
        height: scroller.height
        target: scroller
        color: Theme.card
    }
}
