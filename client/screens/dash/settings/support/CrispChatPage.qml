import QtQuick
import Tovra

// The support chat: the chat service's page in a web view under the top bar, a spinner over
// it until the first load has completed, or the reason when it could not load.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    CrispChatPageState {
        id: chatState
        args: page.route.args as CrispChatArgs
    }

    PageTopBar {
        id: bar
        title: qsTr("settings.support")
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !chatState.hasError

        // The view goes by its address, not by its type: naming the type would bring the
        // browser engine's module into the process with this page's file, for every client,
        // whether the chat is ever opened or not.
        Loader {
            id: viewLoader
            anchors.fill: parent
            active: chatState.webViewReady && !chatState.hasError
            Component.onCompleted: viewLoader.setSource(Qt.resolvedUrl("ChatWebView.qml"), { chat: chatState })
        }
        ActivityIndicator {
            anchors.centerIn: parent
            visible: chatState.loading
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        visible: chatState.hasError
        spacing: 12
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 56
            color: Theme.grey
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("settings.webview_load_failed")
            color: Theme.onSurface
            font.pixelSize: 16
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "chatError"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: chatState.error
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
