import QtQuick
import Tovra

// The header over a list that is pulled to refresh: the state's text, the time of the last
// refresh, and a spinner while the refresh runs.
Item {
    id: header

    required property PullRefreshController pull

    implicitHeight: 56
    visible: header.pull.phase !== PullRefreshController.Idle

    Row {
        anchors.centerIn: parent
        spacing: 10
        ActivityIndicator {
            anchors.verticalCenter: parent.verticalCenter
            visible: header.pull.phase === PullRefreshController.Refreshing
            size: 18
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: header.pull.textKey === "" ? "" : qsTr(header.pull.textKey)
                color: Theme.onSurfaceVariant
                font.pixelSize: 13
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: header.pull.lastUpdate !== ""
                text: Translator.fill(qsTr("common.last_update"), [header.pull.lastUpdate])
                color: Theme.withAlpha(Theme.onSurfaceVariant, 0.7)
                font.pixelSize: 11
            }
        }
    }
}
