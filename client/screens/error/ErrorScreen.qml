import QtQuick
import Tovra

// Shown when no panel endpoint answered or the account check did not reach the panel: the
// reason, what to try, and the ways on (retry, offline mode, support, the log, close).
Rectangle {
    id: screen

    required property Route route

    color: Theme.background

    ErrorScreenState {
        id: state
        // The route goes before its view when a retry replaces it.
        args: screen.route ? screen.route.args as ErrorArgs : null
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 64, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            width: scroll.width
            height: scroll.contentHeight

            Column {
                id: column
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 0

                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "wifi_off"
                    size: 56
                    color: Theme.error
                }
                Item { width: 1; height: 20 }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("error_page.title")
                    color: Theme.onSurface
                    font.pixelSize: 20
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 10 }
                Text {
                    objectName: "errorMessage"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: state.message
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 24 }
                Rectangle {
                    width: parent.width
                    height: tips.implicitHeight + 28
                    radius: 12
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)

                    Column {
                        id: tips
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 6

                        Text {
                            width: parent.width
                            text: qsTr("error_page.try_following")
                            color: Theme.onSurface
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                        ErrorTip { text: qsTr("error_page.tip_wifi") }
                        ErrorTip { text: qsTr("error_page.tip_browser") }
                        ErrorTip { text: qsTr("error_page.tip_vpn") }
                        ErrorTip {
                            visible: state.supportEnabled
                            text: qsTr("error_page.tip_contact")
                        }
                    }
                }
                Item { width: 1; height: 24 }
                Column {
                    width: parent.width
                    spacing: 10

                    AppButton {
                        objectName: "retryButton"
                        width: parent.width
                        text: qsTr("common.retry")
                        fontSize: 16
                        onClicked: state.retry()
                    }
                    AppButton {
                        objectName: "offlineButton"
                        width: parent.width
                        visible: state.offlineAvailable
                        filled: false
                        icon: "cloud_off"
                        text: qsTr("error_page.offline_mode")
                        onClicked: state.confirmOffline()
                    }
                    AppButton {
                        width: parent.width
                        visible: state.supportEnabled
                        filled: false
                        text: qsTr("error_page.contact_support")
                        onClicked: state.contactSupport()
                    }
                    AppButton {
                        width: parent.width
                        filled: false
                        text: qsTr("error_page.copy_log")
                        onClicked: state.copyLog()
                    }
                    AppButton {
                        objectName: "closeAppButton"
                        width: parent.width
                        tint: Theme.error
                        labelColor: Theme.onError
                        text: qsTr("error_page.close_app")
                        onClicked: state.closeApp()
                    }
                }
            }
        }
    }
    // With every button shown the column is taller than the window: the fade over the cut
    // edge shows that the page scrolls on to the last ones.
    ScrollShadow {
        anchors.fill: scroll
        target: scroll
        color: Theme.background
    }
}
