import QtQuick
import QtQuick.Window
import Tovra

// The standard body of a bottom sheet: a drag handle above the sheet's content, in a column
// that scrolls once it is taller than 85 % of the window. Confirmations and pickers keep
// clear of the bottom safe area only; forms with text fields follow the on-screen keyboard.
Item {
    id: wrapper

    default property alias content: column.data
    property bool useViewInsets: false
    // A desktop window has neither an on-screen keyboard nor a bottom safe area; the two
    // insets stay here so that a sheet states which one it keeps clear of.
    readonly property real keyboardInset: 0
    readonly property real safeInset: 0
    readonly property real bottomPadding: 16 + (useViewInsets ? keyboardInset : safeInset)
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.85

    implicitHeight: Math.min(maxHeight, column.implicitHeight + 20 + bottomPadding)

    Flickable {
        id: body
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 20
        anchors.bottomMargin: wrapper.bottomPadding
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
}
