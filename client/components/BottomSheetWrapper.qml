import QtQuick
import QtQuick.Window
import Tovra

// The standard body of a bottom sheet: a drag handle above the sheet's content, in a column
// that scrolls once it is taller than 85 % of the window. Confirmations and pickers keep
// clear of the bottom safe area only; forms with text fields follow the on-screen keyboard.
// A sheet's primary actions go into `actions`: they stay pinned below the scrolling column,
// in view whatever the content's height, and a fade over the column's cut edge shows that
// more of it lies beyond.
Item {
    id: wrapper

    default property alias content: column.data
    property alias actions: actionBar.data
    property bool useViewInsets: false
    // A desktop window has neither an on-screen keyboard nor a bottom safe area; the two
    // insets stay here so that a sheet states which one it keeps clear of.
    readonly property real keyboardInset: 0
    readonly property real safeInset: 0
    readonly property real bottomPadding: 16 + (useViewInsets ? keyboardInset : safeInset)
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.85
    readonly property real actionsHeight: actionBar.children.length > 0 ? actionBar.implicitHeight + 20 : 0
    // The column scrolls: part of the content is out of view.
    readonly property bool scrolls: body.contentHeight > body.height + 1

    implicitHeight: Math.min(maxHeight, column.implicitHeight + 20 + bottomPadding + actionsHeight)

    // A field of the column that takes the focus (Tab, Return's "next", a click on the part
    // that shows) scrolls wholly into view, its box included.
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: reveal(focused)
    function reveal(item: Item) {
        if (!item || !body.interactive) return;
        let p = item.parent;
        while (p && p !== column) p = p.parent;
        if (!p) return;
        const margin = 20;
        const at = item.mapToItem(column, 0, 0, item.width, item.height);
        if (at.y - margin < body.contentY)
            body.contentY = Math.max(0, at.y - margin);
        else if (at.y + at.height + margin > body.contentY + body.height)
            body.contentY = Math.min(body.contentHeight - body.height, at.y + at.height + margin - body.height);
    }

    Flickable {
        id: body
        objectName: "sheetBody"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 20
        anchors.bottomMargin: wrapper.bottomPadding + wrapper.actionsHeight
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: column
            width: body.width

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: Theme.sheetHandle
            }
            Item { width: 1; height: 16 }
        }
    }
    ScrollShadow {
        anchors.fill: body
        target: body
        color: Theme.sheet
    }

    Column {
        id: actionBar
        objectName: "sheetActions"
        x: 20
        width: wrapper.width - 40
        anchors.bottom: parent.bottom
        anchors.bottomMargin: wrapper.bottomPadding
        spacing: 10
    }
}
