import QtQuick
import Tovra

// Placeholder of the offline banner until offline mode is built: shown while offline, with
// the time of the snapshot in use.
AppCard {
    id: banner

    required property HomePageState home
    property real layoutScale: 1

    implicitHeight: 54 * layoutScale

    Row {
        x: 14 * banner.layoutScale
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud_off"
            size: 18
            color: Theme.orange
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: banner.home.offlineCachedAtText
            color: Theme.onSurfaceVariant
            font.pixelSize: 11
        }
    }
}
