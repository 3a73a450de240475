import QtQuick
import Tovra

// The status word: whether traffic goes through the core. A change cross-fades.
Item {
    id: hero

    required property HomePageState home
    property real layoutScale: 1

    implicitHeight: notConnectedWord.implicitHeight

    Text {
        id: connectedWord
        objectName: "heroConnected"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("home.connected")
        color: "#0EB57A"
        font.pixelSize: 34 * hero.layoutScale
        font.bold: true
        font.letterSpacing: 0.5
        lineHeight: 1.1
        opacity: hero.home.connectedNow ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 240 }
        }
    }
    Text {
        id: notConnectedWord
        objectName: "heroNotConnected"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("home.not_connected")
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.92) : Qt.rgba(0, 0, 0, 0.87)
        font.pixelSize: 34 * hero.layoutScale
        font.bold: true
        font.letterSpacing: 0.5
        lineHeight: 1.1
        opacity: hero.home.connectedNow ? 0 : 1
        Behavior on opacity {
            NumberAnimation { duration: 240 }
        }
    }
}
