import QtQuick
import Tovra

// What the pull-to-refresh header shows: an arrow while pulled (turned up once letting go
// would refresh), a spinner while the refresh runs, the phase's text, and the time of the
// last successful load.
Column {
    id: header

    required property PullRefresh refresher

    spacing: 2

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        ActivityIndicator {
            anchors.verticalCenter: parent.verticalCenter
            visible: header.refresher.phase === PullRefresh.Refreshing
            size: 16
        }
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: header.refresher.phase === PullRefresh.Pulling || header.refresher.phase === PullRefresh.Armed
            name: "arrow_downward"
            size: 16
            color: Theme.onSurfaceVariant
            rotation: header.refresher.phase === PullRefresh.Armed ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 150 } }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr(header.refresher.textKey)
            color: Theme.onSurfaceVariant
            font.pixelSize: 13
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: header.refresher.lastUpdate !== ""
        text: Translator.fill(qsTr("common.last_update"), [header.refresher.lastUpdate])
        color: Theme.withAlpha(Theme.onSurfaceVariant, 0.7)
        font.pixelSize: 11
    }
}
