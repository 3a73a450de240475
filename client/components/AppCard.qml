import QtQuick
import Tovra

// The rounded card surface: radius 14, a 0.5 px border and one soft shadow 2 px below.
Item {
    id: card

    default property alias content: inner.data
    // Inner spacing on every side; 0 puts the content against the border.
    property real padding: 0

    implicitHeight: inner.childrenRect.height + 2 * padding

    // The shadow, spread over a few layers in place of a blur.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            readonly property real spread: Theme.cardShadowBlur * (index + 1) / 8
            x: -spread
            y: 2 - spread
            width: parent.width + 2 * spread
            height: parent.height + 2 * spread
            radius: Theme.cardRadius + spread
            color: Theme.withAlpha(Theme.cardShadow, Theme.cardShadow.a / 2.5)
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.card
        border.width: 0.5
        border.color: Theme.cardBorder
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
