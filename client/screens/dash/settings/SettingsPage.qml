import QtQuick
import Tovra

// Placeholder until the tab is built.
Rectangle {
    // The dashboard calls this on every switch from another tab to the settings tab.
    function refreshClashMode() {
    }

    color: Theme.background
    Text {
        anchors.centerIn: parent
        text: "Settings"
        color: Theme.onSurfaceVariant
        font.pixelSize: 16
    }
}
