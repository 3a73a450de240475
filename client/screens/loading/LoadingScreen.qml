import QtQuick
import Tovra

// The start-up's screen while its sequence runs: an activity indicator and the status of
// the step that is running (nothing before the first step).
Rectangle {
    id: screen

    required property Route route
    readonly property LoadingArgs status: route.args as LoadingArgs

    color: Theme.background

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        ActivityIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 40
            color: Theme.primary
        }
        Text {
            objectName: "startupStatus"
            width: parent.width
            visible: text !== ""
            text: screen.status ? screen.status.status : ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
    }
}
