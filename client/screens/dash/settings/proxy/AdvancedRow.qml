import QtQuick
import Tovra

// One row of the proxy settings cards: an icon, a title with a short description, and the
// row's control at the right. With an action the whole row is tappable. A row whose controls
// are wide (an address, a status with a button) stacks them under its texts, so the title
// and description keep the row's width.
Item {
    id: row

    property string icon: ""
    property string title: ""
    property string description: ""
    property var action: null
    property bool stacked: false
    default property alias trailing: trailingRow.data

    width: parent ? parent.width : 0
    implicitHeight: stacked ? texts.implicitHeight + 10 + trailingRow.implicitHeight + 24
                            : Math.max(64, texts.implicitHeight + 24)

    Pressable {
        anchors.fill: parent
        action: row.action
    }
    Rectangle {
        id: badge
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 10
        color: Theme.withAlpha(Theme.primary, 0.12)
        AppIcon {
            anchors.centerIn: parent
            name: row.icon
            size: 20
            color: Theme.primary
        }
    }
    Column {
        id: texts
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: row.stacked ? parent.right : trailingRow.left
        anchors.rightMargin: row.stacked ? 14 : 10
        y: row.stacked ? 12 : (row.height - height) / 2
        spacing: 3
        Text {
            width: parent.width
            text: row.title
            color: Theme.onSurface
            font.pixelSize: 15
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: row.description
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: row.stacked ? texts.y + texts.height + 10 : (row.height - height) / 2
        spacing: 8
    }
}
