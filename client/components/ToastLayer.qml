import QtQuick
import Tovra

// Draws the toasts of one overlay near the top of the window, the newest on top. Timing
// lives in the overlay; this layer only animates what the overlay says. Toasts sit below
// the height of a page's top bar, so its back arrow and actions stay in reach while one shows.
Item {
    id: toastLayer
    property bool dark: Theme.dark
    readonly property int enterMs: Toasts.enterMs
    readonly property int exitMs: Toasts.exitMs
    readonly property real topInset: Theme.topBarHeight + 8

    Repeater {
        model: Toasts

        delegate: Item {
            id: toast
            readonly property ToastLayer host: parent as ToastLayer
            objectName: "toast_" + model.toastId
            required property var model
            readonly property bool leaving: model.leaving
            readonly property color fg: toast.host.dark ? model.darkColor : model.lightColor
            property real shown: 0

            x: 12
            width: toast.host.width - 24
            height: box.height
            // Slides from one toast height above its place down to it.
            y: toast.host.topInset - (1 - slide) * (height + 12)
            property real slide: 0
            opacity: shown

            Component.onCompleted: enter.start()

            ParallelAnimation {
                id: enter
                NumberAnimation { target: toast; property: "shown"; to: 1; duration: toast.host.enterMs; easing.type: Easing.OutQuad }
                NumberAnimation { target: toast; property: "slide"; to: 1; duration: toast.host.enterMs; easing.type: Easing.OutCubic }
            }
            ParallelAnimation {
                id: exit
                NumberAnimation { target: toast; property: "shown"; to: 0; duration: toast.host.exitMs; easing.type: Easing.InQuad }
                NumberAnimation { target: toast; property: "slide"; to: 0; duration: toast.host.exitMs; easing.type: Easing.InCubic }
            }
            onLeavingChanged: if (leaving) { enter.stop(); exit.start() }

            Rectangle {  // light shadow
                anchors.fill: box
                anchors.topMargin: 2
                anchors.bottomMargin: -2
                radius: box.radius + 1
                color: "#1F000000"
            }
            Rectangle {
                id: box
                width: parent.width
                height: Math.max(44, row.implicitHeight + 24)
                radius: 12
                color: toast.host.dark ? toast.model.darkBackground : toast.model.lightBackground

                Row {
                    id: row
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    spacing: 10

                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: toast.model.icon
                        size: 22
                        color: toast.fg
                    }
                    Text {
                        width: parent.width - 32
                        anchors.verticalCenter: parent.verticalCenter
                        text: toast.model.message
                        color: toast.fg
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                }
            }
            MouseArea {
                anchors.fill: box
                onClicked: Toasts.dismiss(toast.model.toastId)
            }
        }
    }
}
