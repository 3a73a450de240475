import QtQuick
import Tovra

// The status word: whether traffic goes through the core. A change cross-fades. A soft
// scrim of the page colour lies behind it, so the word stays readable over the glow.
Item {
    id: hero

    required property HomePageState home
    property real layoutScale: 1

    implicitHeight: notConnectedWord.implicitHeight

    RadialScrim {
        objectName: "heroScrim"
        anchors.centerIn: parent
        // The text's box lies inside the scrim's full-strength core (half its size), and the
        // long fall outside it keeps the scrim from showing an edge.
        width: Math.max(connectedWord.implicitWidth, notConnectedWord.implicitWidth) * 2.6
        height: hero.implicitHeight * 4
        color: Theme.heroScrim
    }
    Text {
        id: connectedWord
        objectName: "heroConnected"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("home.connected")
        color: Theme.heroConnected
        font.pixelSize: 34 * hero.layoutScale
        font.bold: true
        font.letterSpacing: 0.5
        lineHeight: 1.1
        opacity: hero.home.connection.connectedNow ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 240 }
        }
    }
    Text {
        id: notConnectedWord
        objectName: "heroNotConnected"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("home.not_connected")
        color: Theme.heroNotConnected
        font.pixelSize: 34 * hero.layoutScale
        font.bold: true
        font.letterSpacing: 0.5
        lineHeight: 1.1
        opacity: hero.home.connection.connectedNow ? 0 : 1
        Behavior on opacity {
            NumberAnimation { duration: 240 }
        }
    }
}
