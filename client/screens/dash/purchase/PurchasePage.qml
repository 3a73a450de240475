import QtQuick
import Tovra

// Placeholder until the tab is built.
Rectangle {
    color: Theme.background
    Text {
        anchors.centerIn: parent
        text: "Plans"
        color: Theme.onSurfaceVariant
        font.pixelSize: 16
    }
}
