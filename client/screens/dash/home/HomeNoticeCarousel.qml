import QtQuick
import Tovra

// Placeholder of the notice carousel until the notices are built: the current notice's title.
AppCard {
    id: carousel

    required property HomePageState home
    property real layoutScale: 1

    implicitHeight: 52 * layoutScale

    Text {
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        text: carousel.home.noticeTitles.length > carousel.home.noticeIndex
              ? carousel.home.noticeTitles[carousel.home.noticeIndex] : ""
        color: Theme.title
        font.pixelSize: 13 * carousel.layoutScale
        font.weight: Font.Medium
        elide: Text.ElideRight
    }
}
