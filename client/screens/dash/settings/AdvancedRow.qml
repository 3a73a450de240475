import QtQuick
import Tovra

// One row of the proxy settings cards: an icon, a title with a short description, and the
// row's control at the right. With an action the whole row is tappable.
Item {
    id: row

    property string icon: ""
    property string title: ""
    property string description: ""
    property var action: null
    default property alias trailing: trailingRow.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(64, texts.implicitHeight + 24)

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
        anchors.right: trailingRow.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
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
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
