import QtQuick

Item {
    id: screen
    required property var startup

    Column {
        anchors.centerIn: parent
        spacing: 18

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.startup.title
            color: "#A8D5BA"
            font.pixelSize: 34
            font.bold: true
        }
        Text {
            objectName: "startupStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.startup.status
            color: "#E6EDF5"
            font.pixelSize: 16
        }
    }
}
