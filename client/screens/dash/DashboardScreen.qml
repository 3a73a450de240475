import QtQuick
import Tovra

// The signed-in shell: the three pages, built once and kept, under a floating tab bar.
Rectangle {
    id: dashboard

    required property Route route

    color: Theme.background

    DashboardScreenState {
        id: dash
        home: homePage.homeState
        onSettingsSelected: settingsPage.shown()
    }

    HomePage {
        id: homePage
        anchors.fill: parent
        visible: dash.tabIndex === 0
    }
    PurchasePage {
        anchors.fill: parent
        visible: dash.tabIndex === 1
    }
    SettingsPage {
        id: settingsPage
        anchors.fill: parent
        visible: dash.tabIndex === 2
    }

    Item {
        id: bar
        objectName: "tabBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        // The window has no bottom inset on the desktop.
        anchors.bottomMargin: 14
        height: 60

        AppCard {
            anchors.fill: parent
        }
        Row {
            anchors.fill: parent

            DashboardTabItem {
                width: bar.width / 3
                height: bar.height
                selected: dash.tabIndex === 0
                icon: "tab_home"
                selectedIcon: "tab_home_filled"
                label: qsTr("tab.home")
                action: () => dash.selectTab(0)
            }
            DashboardTabItem {
                width: bar.width / 3
                height: bar.height
                selected: dash.tabIndex === 1
                icon: "tab_purchase"
                selectedIcon: "tab_purchase_filled"
                label: qsTr("tab.purchase")
                action: () => dash.selectTab(1)
            }
            DashboardTabItem {
                width: bar.width / 3
                height: bar.height
                selected: dash.tabIndex === 2
                icon: "tab_settings"
                selectedIcon: "tab_settings_filled"
                label: qsTr("tab.settings")
                action: () => dash.selectTab(2)
            }
        }
    }
}
