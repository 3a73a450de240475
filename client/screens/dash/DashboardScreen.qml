import QtQuick
import Tovra

// Placeholder frame until the dashboard is built: its three tabs, each its own view.
Rectangle {
    id: dashboard

    required property Route route
    property int tabIndex: 0

    color: Theme.background

    HomePage {
        anchors.fill: parent
        visible: dashboard.tabIndex === 0
    }
    PurchasePage {
        anchors.fill: parent
        visible: dashboard.tabIndex === 1
    }
    SettingsPage {
        anchors.fill: parent
        visible: dashboard.tabIndex === 2
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        AppButton {
            width: 100
            filled: dashboard.tabIndex === 0
            text: "Home"
            onClicked: dashboard.tabIndex = 0
        }
        AppButton {
            width: 100
            filled: dashboard.tabIndex === 1
            text: "Plans"
            onClicked: dashboard.tabIndex = 1
        }
        AppButton {
            width: 100
            filled: dashboard.tabIndex === 2
            text: "Settings"
            onClicked: dashboard.tabIndex = 2
        }
    }
}
