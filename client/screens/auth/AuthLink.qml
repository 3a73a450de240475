import QtQuick
import Tovra

// A text button of the login screen: an icon and a label in the primary colour.
Pressable {
    id: link

    property string icon: ""
    property string text: ""

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 40

    Row {
        id: row
        x: 12
        height: link.height
        spacing: 8
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: link.icon
            size: 16
            color: Theme.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            color: Theme.primary
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }
}
