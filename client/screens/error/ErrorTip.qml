import QtQuick
import Tovra

// One bullet line of the error screen's tips.
Row {
    id: tip

    property string text: ""

    width: parent ? parent.width : 0
    spacing: 8

    Rectangle {
        y: (label.font.pixelSize * 1.4 - height) / 2
        width: 5
        height: 5
        radius: 2.5
        color: Theme.onSurfaceVariant
    }
    Text {
        id: label
        width: tip.width - 13
        text: tip.text
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }
}
