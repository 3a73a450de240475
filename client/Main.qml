import QtQuick
import QtQuick.Window

Window {
    id: root
    required property var startup
    width: 400
    height: 720
    visible: true
    title: startup.title
    color: "#10151F"

    StartupScreen {
        anchors.fill: parent
        startup: root.startup
    }
}
