import QtQuick
import Tovra

// The auto-renewal switch: the knob right on a primary track when on, left on grey when
// off; it moves only when the reloaded account says so. A ring in the knob while a change
// runs.
Pressable {
    id: toggle

    property bool on: false
    property bool busy: false
    property bool known: false

    signal toggled(bool wanted)

    width: 46
    height: 28
    enabled: known && !busy
    action: () => toggle.toggled(!toggle.on)

    Rectangle {
        width: toggle.width
        height: toggle.height
        radius: height / 2
        color: toggle.on ? Theme.primary : Theme.withAlpha(Theme.grey, 0.45)
        Behavior on color { ColorAnimation { duration: Theme.transitionMs } }

        Rectangle {
            id: knob
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: toggle.on ? parent.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: Theme.transitionMs; easing.type: Easing.OutCubic } }
            ActivityIndicator {
                anchors.centerIn: parent
                visible: toggle.busy
                size: 14
            }
        }
    }
}
