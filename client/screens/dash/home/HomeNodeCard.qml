import QtQuick
import Tovra

// The node card: the outbound that carries the traffic and its latency. A tap opens the node
// selector once the selector has answered; until then the card ignores taps and shows no
// chevron (its texts stay at full strength: a faded card fails contrast in the dark theme).
// While no core runs it says why (a start that failed, with the engine's reason, or no nodes)
// and offers a retry; a selector that never answered is said so, with a retry that asks again.
Pressable {
    id: card

    required property HomePageState home
    property real layoutScale: 1
    readonly property bool failed: info.retryable && card.home.connection.hasEngineFailure

    implicitHeight: Math.max(60 * layoutScale, texts.implicitHeight + 22 * layoutScale)
    action: info.ready ? () => card.home.selector.nodeCardTapped()
                       : info.retryable ? () => card.home.retryConnectTapped() : null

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
                color: card.failed ? Theme.withAlpha(Theme.error, 0.12)
                                   : card.home.connection.connected ? Theme.withAlpha(Theme.primary, 0.12)
                                                         : Theme.withAlpha(Theme.grey, 0.12)
                ActivityIndicator {
                    anchors.centerIn: parent
                    visible: info.fetching
                    size: 18
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !info.fetching
                    name: card.failed ? "home_warning" : "home_globe"
                    size: 19
                    color: card.failed ? Theme.error : card.home.connection.connected ? Theme.primary : Theme.outline
                }
            }
            Column {
                id: texts
                anchors.left: iconBox.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: trailing.visible ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter

                NodeNameText {
                    objectName: "nodeCardLabel"
                    width: parent.width
                    name: info.label
                    color: card.failed ? Theme.error : Theme.outline
                    font.pixelSize: 11 * card.layoutScale
                    elide: Text.ElideRight
                }
                NodeNameText {
                    objectName: "nodeCardMain"
                    width: parent.width
                    name: info.mainText
                    color: card.home.connection.connected ? Theme.title : Theme.outline
                    font.pixelSize: 13 * card.layoutScale
                    font.weight: Font.DemiBold
                    // A reason may be long: a few lines of it, not one cut short.
                    wrapMode: card.failed ? Text.Wrap : Text.NoWrap
                    maximumLineCount: card.failed ? 3 : 1
                    elide: Text.ElideRight
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                visible: info.ready || info.retryable
                width: visible ? implicitWidth : 0

                SignalBars {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: info.ready
                    latency: info.latency
                    loading: card.home.selector.latencyLoading
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: info.ready
                    name: "chevron_right"
                    size: 18
                    color: Theme.outline
                }
                AppButton {
                    objectName: "nodeCardRetry"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: info.retryable
                    width: 64 * card.layoutScale
                    height: 30 * card.layoutScale
                    filled: false
                    fontSize: 12
                    text: qsTr("common.retry")
                    onClicked: card.home.retryConnectTapped()
                }
            }
        }
    }
}
