import QtQuick
import Tovra

// A tappable settings row: an icon, the label across the row and a chevron, or a small
// spinner in its place while busy (the row then takes no taps). Extra content (a flag, a
// value) goes before the chevron.
Item {
    id: tile

    property string icon: ""
    property string label: ""
    property bool busy: false
    property var action: null
    property bool topDivider: false
    default property alias trailing: extra.data

    width: parent ? parent.width : 0
    implicitHeight: 52

    Rectangle {
        visible: tile.topDivider
        x: 52
        width: parent.width - 52
        height: 1
        color: Theme.withAlpha(Theme.outline, 0.25)
    }
    Pressable {
        anchors.fill: parent
        enabled: !tile.busy
        action: tile.action

        Item {
            width: tile.width
            height: tile.height

            AppIcon {
                id: glyph
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: tile.icon
                size: 22
                color: Theme.primary
            }
            Text {
                anchors.left: glyph.right
                anchors.leftMargin: 14
                anchors.right: extra.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: tile.label
                color: Theme.onSurface
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            Row {
                id: extra
                anchors.right: end.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
            }
            Item {
                id: end
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                AppIcon {
                    anchors.centerIn: parent
                    visible: !tile.busy
                    name: "chevron_right"
                    size: 18
                    color: Theme.onSurfaceVariant
                }
                ActivityIndicator {
                    anchors.centerIn: parent
                    visible: tile.busy
                    size: 16
                }
            }
        }
    }
}
