import QtQuick
import Tovra

// The order page's payment methods: a radio mark and the name; a tap chooses the method,
// also while a checkout runs.
Column {
    id: tiles

    required property OrderDetailPageState page

    spacing: 8

    Repeater {
        model: tiles.page.methods
        delegate: Pressable {
            id: tile

            readonly property OrderMethodTiles host: parent as OrderMethodTiles
            required property int methodId
            required property string name
            required property bool selected

            width: host ? host.width : 0
            height: 50
            action: () => tile.host.page.selectMethod(tile.methodId)

            Rectangle {
                width: tile.width
                height: tile.height
                radius: 12
                color: Theme.card
                border.width: tile.selected ? 2 : 1
                border.color: tile.selected ? Theme.primary : Theme.withAlpha(Theme.outline, 0.35)

                Rectangle {
                    id: radio
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: "transparent"
                    border.width: 2
                    border.color: tile.selected ? Theme.primary : Theme.outline

                    Rectangle {
                        anchors.centerIn: parent
                        visible: tile.selected
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.primary
                    }
                }
                Text {
                    anchors.left: radio.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.name
                    textFormat: Text.PlainText
                    color: Theme.onSurface
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
        }
    }
}
