import QtQuick
import Tovra

// Fades over the top and bottom edge of a scrolling body: shown once the content has moved
// from that edge. Both let taps and scrolling through.
Item {
    id: shadow

    // The wrapped scrollable.
    required property Flickable target
    // The surface behind it (the sheet's background).
    property color color: Theme.sheet

    ScrollShadowState {
        id: fades
        offset: shadow.target ? shadow.target.contentY - shadow.target.originY : 0
        maxExtent: shadow.target ? Math.max(0, shadow.target.contentHeight - shadow.target.height) : 0
    }

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 40
        opacity: fades.topShown ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: shadow.color }
            GradientStop { position: 0.35; color: Theme.withAlpha(shadow.color, 0.45) }
            GradientStop { position: 1; color: Theme.withAlpha(shadow.color, 0) }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 40
        opacity: fades.bottomShown ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.withAlpha(shadow.color, 0) }
            GradientStop { position: 0.65; color: Theme.withAlpha(shadow.color, 0.45) }
            GradientStop { position: 1; color: shadow.color }
        }
    }
}
