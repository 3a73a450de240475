import QtQuick
import Tovra

// Placeholder of the node card until the node selector is built: the outbound that carries
// the traffic.
Pressable {
    id: card

    required property HomePageState home
    property real layoutScale: 1

    implicitHeight: 60 * layoutScale
    opacity: 0.5

    AppCard {
        width: card.width
        height: card.height

        Item {
            x: 14 * card.layoutScale
            y: 11 * card.layoutScale
            width: parent.width - 28 * card.layoutScale
            height: parent.height - 22 * card.layoutScale

            Rectangle {
                id: iconBox
                anchors.verticalCenter: parent.verticalCenter
                width: 38 * card.layoutScale
                height: width
                radius: 11
                color: card.home.connected ? Theme.withAlpha(Theme.primary, 0.12) : Theme.withAlpha(Theme.grey, 0.12)
                AppIcon {
                    anchors.centerIn: parent
                    name: "home_globe"
                    size: 19
                    color: card.home.connected ? Theme.primary : Theme.outline
                }
            }
            Column {
                anchors.left: iconBox.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    width: parent.width
                    text: qsTr("home.node_line")
                    color: Theme.outline
                    font.pixelSize: 11 * card.layoutScale
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: !card.home.connected ? (card.home.loading ? qsTr("home.starting") : qsTr("home.preparing"))
                                               : (card.home.selectedNode !== "" ? card.home.selectedNode
                                                                                : qsTr("home.auto_select"))
                    color: card.home.connected ? Theme.title : Theme.outline
                    font.pixelSize: 13 * card.layoutScale
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
        }
    }
}
