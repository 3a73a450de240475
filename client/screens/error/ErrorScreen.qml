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
                    // The other ways on two to a row, so that with every one of them shown the
                    // page still fits the default window; an odd last one takes the whole row.
                    Flow {
                        id: more
                        readonly property int shown: 2 + (state.offlineAvailable ? 1 : 0) + (state.supportEnabled ? 1 : 0)
                        readonly property real half: (width - spacing) / 2
                        width: parent.width
                        spacing: 10

                        AppButton {
                            objectName: "offlineButton"
                            width: more.half
                            visible: state.offlineAvailable
                            filled: false
                            icon: "cloud_off"
                            text: qsTr("error_page.offline_mode")
                            onClicked: state.confirmOffline()
                        }
                        AppButton {
                            objectName: "supportButton"
                            width: more.half
                            visible: state.supportEnabled
                            filled: false
                            text: qsTr("error_page.contact_support")
                            onClicked: state.contactSupport()
                        }
                        AppButton {
                            objectName: "copyLogButton"
                            width: more.half
                            filled: false
                            text: qsTr("error_page.copy_log")
                            onClicked: state.copyLog()
                        }
                        AppButton {
                            objectName: "closeAppButton"
                            width: more.shown % 2 === 1 ? more.width : more.half
                            tint: Theme.error
                            labelColor: Theme.onError
                            text: qsTr("error_page.close_app")
                            onClicked: state.closeApp()
                        }
                    }
                }
            }
        }
    }
    // A long message in a narrow window still makes the column taller than the window: the
    // fade over the cut edge shows that the page scrolls on.
    ScrollShadow {
        anchors.fill: scroll
        target: scroll
        color: Theme.background
    }
}
