import QtQuick
import Tovra

// A flat top bar: a back arrow that closes the page, the page's title, and room for actions
// at the right.
Item {
    id: bar

    property string title: ""
    property bool showBack: true
    // The page's route: the desktop's back keys run the arrow while it is the top one.
    property Route route: null
    default property alias actions: actionRow.data

    signal back()

    function backKey(route: Route) {
        if (bar.showBack && bar.route !== null && route === bar.route) bar.back();
    }
    Component.onCompleted: Navigator.backRequested.connect(bar.backKey)
    Component.onDestruction: Navigator.backRequested.disconnect(bar.backKey)

    implicitHeight: Theme.topBarHeight
    width: parent ? parent.width : 0

    Pressable {
        id: backButton
        visible: bar.showBack
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        action: () => bar.back()
        AppIcon {
            anchors.centerIn: parent
            name: "arrow_back"
            size: 22
            color: Theme.onSurface
        }
    }
    Text {
        anchors.left: bar.showBack ? backButton.right : parent.left
        anchors.leftMargin: bar.showBack ? 0 : 20
        anchors.right: actionRow.left
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: Theme.onSurface
        font.pixelSize: 18
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
    }
}
