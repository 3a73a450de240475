import QtQuick
import Tovra

// An on/off switch. It shows `checked` and reports a tap as the wanted value; the owner's
// state decides what it shows next.
Item {
    id: toggle

    property bool checked: false

    signal toggled(bool value)

    implicitWidth: 46
    implicitHeight: 28
    opacity: enabled ? 1 : 0.45

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? Theme.primary : Theme.withAlpha(Theme.onSurfaceVariant, 0.28)
        Behavior on color { ColorAnimation { duration: Theme.transitionMs } }

        Rectangle {
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: toggle.checked ? parent.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: Theme.transitionMs; easing.type: Easing.OutCubic } }
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: toggle.enabled
        cursorShape: toggle.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: toggle.toggled(!toggle.checked)
    }
}
