import QtQuick
import Tovra

// Offline mode at the top of the home screen: since when the cached data dates, and a
// reconnect. A tap anywhere but on the reconnect button opens the offline sheet; while an
// attempt runs (a tap or the timer) a spinner stands in for the button.
Item {
    id: banner

    required property HomePageState home
    property real layoutScale: 1

    readonly property real sidePad: 14 * layoutScale
    readonly property real rowHeight: Math.max(34, texts.implicitHeight)

    implicitHeight: rowHeight + 20 * layoutScale

    Pressable {
        anchors.fill: parent
        action: () => banner.home.offline.offlineBannerTapped()

        AppCard {
            width: banner.width
            height: banner.height

            Rectangle {
                id: cloud
                x: banner.sidePad
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 34
                radius: 10
                color: Theme.withAlpha(Theme.orange, 0.12)
                AppIcon {
                    anchors.centerIn: parent
                    name: "cloud_off"
                    size: 18
                    color: Theme.orange
                }
            }
            Column {
                id: texts
                anchors.left: cloud.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: banner.sidePad + 8 + trailing.width
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: qsTr("offline.banner_title")
                    color: Theme.title
                    font.pixelSize: 13
                    font.bold: true
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "offlineStatus"
                    width: parent.width
                    text: banner.home.offline.reconnecting ? qsTr("offline.reconnecting")
                                                           : Translator.fill(qsTr("offline.cached_at"), [banner.home.offline.offlineCachedAtText])
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 11
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }
    }

    // Above the card's tap target, so its own tap reconnects instead of opening the sheet.
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: banner.sidePad
        anchors.verticalCenter: parent.verticalCenter
        width: banner.home.offline.reconnecting ? spinner.size + 20 : button.width
        height: Math.max(spinner.size, button.height)

        ActivityIndicator {
            id: spinner
            anchors.centerIn: parent
            visible: banner.home.offline.reconnecting
            size: 16
            color: Theme.primary
        }
        Pressable {
            id: button
            objectName: "reconnectShort"
            anchors.centerIn: parent
            visible: !banner.home.offline.reconnecting
            width: label.implicitWidth + 24
            height: label.implicitHeight + 12
            action: () => banner.home.offline.reconnectTapped()

            Rectangle {
                width: button.width
                height: button.height
                radius: 8
                color: Theme.withAlpha(Theme.primary, 0.10)
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: qsTr("offline.reconnect_short")
                    color: Theme.primary
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
