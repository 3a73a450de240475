import QtQuick
import QtQuick.Window

Window {
    id: root
    required property var startup
    // The window's toast overlay and the theme it draws in (set by the entry point).
    property var toasts: null
    property var theme: null
    width: 400
    height: 720
    visible: true
    title: startup.title
    color: "#10151F"

    StartupScreen {
        anchors.fill: parent
        startup: root.startup
    }

    // Above whatever screen shows.
    ToastLayer {
        anchors.fill: parent
        z: 1000
        overlay: root.toasts
        dark: root.theme ? root.theme.dark : true
    }
}
