import QtQuick
import Tovra

// The frame of the sign-in screens: an optional top bar with a back arrow, a heading and a
// subtitle over the screen's fields, centred in the window while they fit and scrolling
// once they do not, and one wide submit button pinned to the bottom that turns into an
// activity indicator while the screen works.
Rectangle {
    id: layout

    required property Route route
    property string title: ""
    property string subtitle: ""
    // The screen's inputs and links, shown in order under the subtitle.
    default property alias fields: fieldColumn.data
    property string buttonText: ""
    // A back arrow in a top bar closes the screen.
    property bool showBack: false
    // The screen is working: the button takes no taps and shows the indicator.
    property bool loading: false

    // The submit button was tapped.
    signal submit()
    // The back arrow was tapped.
    signal back()

    // A desktop window has neither an on-screen keyboard nor safe-area insets; they stay
    // named so the centring reads as the layout means it.
    readonly property real keyboardInset: 0
    readonly property real safeInsets: 0
    // While the keyboard is hidden the content sits centred in what the window leaves;
    // with the keyboard shown it moves to the top.
    readonly property real centredMinHeight: keyboardInset > 0 ? 0
        : Theme.minContentHeight(height, safeInsets + (showBack ? 56 : 0) + 120)

    color: Theme.background

    // The desktop's back keys run the arrow while the screen is the top route.
    function backKey(route: Route) {
        if (layout.showBack && route === layout.route) layout.back();
    }
    Component.onCompleted: Navigator.backRequested.connect(layout.backKey)
    Component.onDestruction: Navigator.backRequested.disconnect(layout.backKey)

    Item {
        id: topBar
        visible: layout.showBack
        width: parent.width
        height: layout.showBack ? 56 : 0

        Pressable {
            objectName: "authBack"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48
            action: () => layout.back()
            AppIcon {
                anchors.centerIn: parent
                name: "arrow_back"
                size: 22
                color: Theme.onSurface
            }
        }
    }

    Flickable {
        id: body
        anchors.top: topBar.bottom
        anchors.bottom: bottomBar.top
        width: parent.width
        contentWidth: width
        contentHeight: box.height + 32 + 20
        clip: true
        // No overscroll bounce.
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: box
            x: 20
            y: 32
            width: body.width - 40
            height: Math.max(content.implicitHeight, minHeight)
            property real minHeight: layout.centredMinHeight
            Behavior on minHeight {
                NumberAnimation { duration: 260; easing.type: Easing.OutCubic }
            }

            Column {
                id: content
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    width: parent.width
                    text: layout.title
                    color: Theme.onSurface
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 8 }
                Text {
                    width: parent.width
                    text: layout.subtitle
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 28 }
                Column {
                    id: fieldColumn
                    width: parent.width
                }
            }
        }
    }

    Item {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 8 + submitButton.height + layout.safeInsets + 16

        AppButton {
            id: submitButton
            objectName: "authSubmit"
            x: 20
            y: 8
            width: parent.width - 40
            height: 48
            text: layout.buttonText
            fontSize: 16
            busy: layout.loading
            onClicked: layout.submit()
        }
    }
}
