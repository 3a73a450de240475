import QtQuick
import Tovra

// A locale's flag, scaled to fit a square and centred; an empty square without a flag. A
// hairline edge keeps flags with white fields (Japan, Korea) apart from a white card.
Item {
    id: flag

    property string source: ""
    property real size: 22

    width: size
    height: size

    Image {
        id: picture
        anchors.fill: parent
        visible: flag.source !== ""
        source: flag.source
        sourceSize.width: flag.size * 2
        sourceSize.height: flag.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    Rectangle {
        visible: picture.visible && picture.status === Image.Ready
        anchors.centerIn: parent
        width: picture.paintedWidth
        height: picture.paintedHeight
        color: "transparent"
        border.width: 1
        border.color: Theme.withAlpha(Theme.onSurface, 0.18)
    }
}
