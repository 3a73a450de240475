import QtQuick
import Tovra

// A round icon tap target for top bars, with its tooltip on hover.
Item {
    id: button

    property string icon: ""
    property color color: Theme.onSurface
    property string tooltip: ""
    // The function a tap runs; none makes the button inert.
    property var action: null

    implicitWidth: 44
    implicitHeight: 44

    Pressable {
        width: button.width
        height: button.height
        action: button.action
        AppIcon {
            anchors.centerIn: parent
            name: button.icon
            size: 22
            color: button.color
        }
    }
    HoverHandler {
        id: hover
    }
    Rectangle {
        z: 10
        visible: hover.hovered && button.tooltip !== ""
        anchors.top: parent.bottom
        anchors.right: parent.right
        width: tip.implicitWidth + 16
        height: tip.implicitHeight + 8
        radius: 4
        color: Theme.withAlpha(Theme.onSurface, 0.85)
        Text {
            id: tip
            anchors.centerIn: parent
            text: button.tooltip
            color: Theme.surface
            font.pixelSize: 12
        }
    }
}
