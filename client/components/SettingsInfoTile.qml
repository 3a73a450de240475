import QtQuick
import Tovra

// A settings row that only shows: an icon, the label, and the value in muted type at the
// right end.
Item {
    id: tile

    property string icon: ""
    property string label: ""
    property string value: ""
    // A thin line above the row when it is not the first of its card.
    property bool topDivider: false

    width: parent ? parent.width : 0
    implicitHeight: 52

    Rectangle {
        visible: tile.topDivider
        x: 52
        width: parent.width - 52
        height: 1
        color: Theme.withAlpha(Theme.outline, 0.25)
    }
    AppIcon {
        id: glyph
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: tile.icon
        size: 22
        color: Theme.primary
    }
    Text {
        id: caption
        anchors.left: glyph.right
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: tile.label
        color: Theme.onSurface
        font.pixelSize: 15
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.left: caption.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: tile.value
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        elide: Text.ElideLeft
    }
}
