import QtQuick
import Tovra

// One routing switch of the connect card: it shows its state always and reacts only while it
// has an action (the core runs).
Pressable {
    id: button

    property bool on: false
    property string icon: ""
    property string label: ""
    property real layoutScale: 1
    readonly property color stateColor: on ? Theme.green : Theme.onSurfaceVariant

    implicitHeight: 60 * layoutScale

    AppCard {
        width: button.width
        height: button.height

        Item {
            x: 14 * button.layoutScale
            y: 11 * button.layoutScale
            width: parent.width - 28 * button.layoutScale
            height: parent.height - 22 * button.layoutScale

            Rectangle {
                id: iconBox
                anchors.verticalCenter: parent.verticalCenter
                width: 38 * button.layoutScale
                height: width
                radius: 11
                color: Theme.withAlpha(button.stateColor, 0.10)
                AppIcon {
                    anchors.centerIn: parent
                    name: button.icon
                    size: 19
                    color: button.stateColor
                }
            }
            Column {
                anchors.left: iconBox.right
                anchors.leftMargin: 12 * button.layoutScale
                anchors.right: dot.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1

                Text {
                    width: parent.width
                    text: button.label
                    color: Theme.outline
                    font.pixelSize: 11 * button.layoutScale
                    lineHeight: 1.3
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: button.on ? qsTr("common.enabled") : qsTr("common.disabled")
                    color: Theme.dark ? "white" : Qt.rgba(0, 0, 0, 0.87)
                    font.pixelSize: 13 * button.layoutScale
                    font.weight: Font.DemiBold
                    lineHeight: 1.3
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                id: dot
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: button.on ? Theme.green : Theme.withAlpha(Theme.outline, 0.25)
            }
        }
    }
}
