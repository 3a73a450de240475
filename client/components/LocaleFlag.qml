import QtQuick

// A locale's flag, scaled to fit a square and centred; an empty square without a flag.
Item {
    id: flag

    property string source: ""
    property real size: 22

    width: size
    height: size

    Image {
        anchors.fill: parent
        visible: flag.source !== ""
        source: flag.source
        sourceSize.width: flag.size * 2
        sourceSize.height: flag.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
