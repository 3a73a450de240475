import QtQuick
import Tovra

// A spinning arc.
Item {
    id: indicator

    property real size: 40
    property color color: Theme.primary

    implicitWidth: size
    implicitHeight: size

    CircularProgressPainter {
        id: arc
        anchors.fill: parent
        progress: 0.28
        color: indicator.color
        trackColor: "transparent"
        strokeWidth: Math.max(2, indicator.size / 10)
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: indicator.visible
        }
    }
}
