import QtQuick
import Tovra

// A page that is not built yet: its title and a way back.
Rectangle {
    id: page

    required property Route route
    property string title: ""

    color: Theme.background

    PageTopBar {
        id: bar
        title: page.title
        showBack: Navigator.depth > 1
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }
    Text {
        anchors.centerIn: parent
        text: page.title
        color: Theme.onSurfaceVariant
        font.pixelSize: 16
    }
}
