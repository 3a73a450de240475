import QtQuick
import Tovra

// The node card: the outbound that carries the traffic and its latency. A tap opens the node
// selector once the selector has answered; until then the card is dimmed and ignores taps.
Pressable {
    id: card

    required property HomePageState home
    property real layoutScale: 1

    implicitHeight: 60 * layoutScale
    opacity: info.ready ? 1 : 0.5
    action: info.ready ? () => card.home.nodeCardTapped() : null

    HomeNodeCardState {
        id: info
        home: card.home
    }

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
                ActivityIndicator {
                    anchors.centerIn: parent
                    visible: info.fetching
                    size: 18
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !info.fetching
                    name: "home_globe"
                    size: 19
                    color: card.home.connected ? Theme.primary : Theme.outline
                }
            }
            Column {
                anchors.left: iconBox.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: info.ready ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter

                NodeNameText {
                    objectName: "nodeCardLabel"
                    width: parent.width
                    name: info.label
                    color: Theme.outline
                    font.pixelSize: 11 * card.layoutScale
                    elide: Text.ElideRight
                }
                NodeNameText {
                    objectName: "nodeCardMain"
                    width: parent.width
                    name: info.mainText
                    color: card.home.connected ? Theme.title : Theme.outline
                    font.pixelSize: 13 * card.layoutScale
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                visible: info.ready
                width: info.ready ? implicitWidth : 0

                SignalBars {
                    anchors.verticalCenter: parent.verticalCenter
                    latency: info.latency
                    loading: card.home.latencyLoading
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 18
                    color: Theme.outline
                }
            }
        }
    }
}
