import QtQuick
import Tovra

// The settings tab: the account, appearance and routing choices, and the entries to the
// other settings and support pages. Pull down to reload the account and the mode.
Rectangle {
    id: page

    // The dashboard calls this on every switch from another tab to the settings tab.
    function shown() {
        state.pageShown();
    }

    color: Theme.background

    SettingsPageState { id: state }

    PullRefreshFlickable {
        id: scroll
        anchors.fill: parent
        refresher: state.refresher
        // The page has no load-more, so no end line either.
        endLine: false

        Column {
            id: content
            x: 16
            width: scroll.width - 32
            topPadding: 20
            bottomPadding: 90
            spacing: 18

            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: qsTr("settings.title")
                    color: Theme.title
                    font.pixelSize: 28
                    font.bold: true
                }
                Text {
                    text: qsTr("settings.subtitle")
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                }
            }

            Column {
                width: parent.width
                spacing: 8

                SettingsSection {
                    caption: qsTr("settings.account_info")

                    SettingsInfoTile {
                        icon: "mail"
                        label: qsTr("auth.email")
                        value: state.emailText
                    }
                    SettingsInfoTile {
                        visible: !state.depositVisible
                        icon: "wallet"
                        label: qsTr("settings.balance")
                        value: state.balanceText
                    }
                    Item {
                        // The balance with its deposit button (that flavour only).
                        property bool topDivider: false
                        visible: state.depositVisible
                        width: parent ? parent.width : 0
                        height: 52
                        Rectangle {
                            visible: parent.topDivider
                            x: 52
                            width: parent.width - 52
                            height: 1
                            color: Theme.withAlpha(Theme.outline, 0.25)
                        }
                        AppIcon {
                            id: walletIcon
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "wallet"
                            size: 22
                            color: Theme.primary
                        }
                        Text {
                            anchors.left: walletIcon.right
                            anchors.leftMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("settings.balance")
                            color: Theme.onSurface
                            font.pixelSize: 15
                        }
                        Text {
                            anchors.right: depositButton.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: state.balanceText
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 14
                        }
                        AppButton {
                            id: depositButton
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(64, implicitWidth)
                            implicitWidth: 64
                            height: 30
                            fontSize: 13
                            text: qsTr("deposit.action")
                            onClicked: state.openDeposit()
                        }
                    }
                    SettingsActionTile {
                        visible: state.redeemVisible
                        icon: "gift"
                        label: qsTr("redeem.title")
                        action: () => state.openRedeem()
                    }
                    Item {
                        property bool topDivider: false
                        visible: state.autoRenewalVisible
                        width: parent ? parent.width : 0
                        height: 52
                        Rectangle {
                            visible: parent.topDivider
                            x: 52
                            width: parent.width - 52
                            height: 1
                            color: Theme.withAlpha(Theme.outline, 0.25)
                        }
                        AppIcon {
                            id: renewIcon
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "autorenew"
                            size: 22
                            color: Theme.primary
                        }
                        Text {
                            anchors.left: renewIcon.right
                            anchors.leftMargin: 14
                            anchors.right: renewSwitch.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("settings.auto_renewal")
                            color: Theme.onSurface
                            font.pixelSize: 15
                            elide: Text.ElideRight
                        }
                        AutoRenewalSwitch {
                            id: renewSwitch
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            checked: state.autoRenewal
                            known: state.autoRenewalKnown
                            busy: state.autoRenewalBusy
                            onToggled: (wanted) => state.setAutoRenewal(wanted)
                        }
                    }
                    SettingsActionTile {
                        icon: "receipt"
                        label: qsTr("settings.my_orders")
                        action: () => state.openOrders()
                    }
                    SettingsActionTile {
                        visible: state.trafficLogVisible
                        icon: "data_usage"
                        label: qsTr("settings.traffic_log")
                        action: () => state.openTrafficLog()
                    }
                    SettingsActionTile {
                        visible: state.ticketsVisible
                        icon: "ticket"
                        label: qsTr("settings.my_tickets")
                        action: () => state.openTickets()
                    }
                    SettingsActionTile {
                        icon: "card_giftcard"
                        label: qsTr("settings.invite")
                        action: () => state.openInvite()
                    }
                    SettingsActionTile {
                        icon: "lock"
                        label: qsTr("settings.change_password")
                        action: () => state.openChangePassword()
                    }
                }
                Text {
                    objectName: "accountNotice"
                    visible: state.accountNotice !== ""
                    width: parent.width
                    leftPadding: 4
                    text: state.accountNotice
                    color: Theme.withAlpha(Theme.onSurfaceVariant, 0.75)
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }

            SettingsSection {
                caption: qsTr("settings.appearance")

                Item {
                    property bool topDivider: false
                    width: parent ? parent.width : 0
                    height: 56
                    AppIcon {
                        id: paletteIcon
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "palette"
                        size: 22
                        color: Theme.primary
                    }
                    Text {
                        anchors.left: paletteIcon.right
                        anchors.leftMargin: 14
                        anchors.right: themePicker.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("settings.theme_mode")
                        color: Theme.onSurface
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    ThemePicker {
                        id: themePicker
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(210, parent.width * 0.55)
                    }
                }
                SettingsActionTile {
                    icon: "translate"
                    label: qsTr("settings.language")
                    action: () => state.openLanguage()
                    LocaleFlag {
                        anchors.verticalCenter: parent.verticalCenter
                        source: state.languageFlag
                        size: 20
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: state.languageName
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 14
                    }
                }
            }

            SettingsSection {
                caption: qsTr("settings.proxy_preference")

                Item {
                    property bool topDivider: false
                    width: parent ? parent.width : 0
                    height: 56
                    AppIcon {
                        id: routeIcon
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "route"
                        size: 22
                        color: Theme.primary
                    }
                    Text {
                        anchors.left: routeIcon.right
                        anchors.leftMargin: 14
                        anchors.right: modePicker.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("settings.routing_rules")
                        color: Theme.onSurface
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    ModePicker {
                        id: modePicker
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width * 0.55)
                        modes: state.modes
                        mode: state.mode
                        hasMode: state.hasMode
                        busy: state.modeBusy
                        onModeChosen: (chosen) => state.setClashMode(chosen)
                    }
                }
                SettingsActionTile {
                    icon: "tune"
                    label: qsTr("settings.advanced")
                    action: () => state.openProxySettings()
                }
            }

            SettingsSection {
                caption: qsTr("settings.more_info")

                SettingsActionTile {
                    objectName: "websiteRow"
                    visible: state.websiteVisible
                    icon: "globe"
                    label: qsTr("settings.official_website")
                    busy: state.busyAction === "website"
                    action: () => state.openWebsite()
                }
                SettingsActionTile {
                    visible: state.supportVisible
                    icon: "headset"
                    label: qsTr("settings.support")
                    action: () => state.openSupport()
                }
                SettingsActionTile {
                    icon: "system_update"
                    label: qsTr("settings.check_update")
                    busy: state.busyAction === "update"
                    action: () => state.checkUpdate()
                }
                SettingsActionTile {
                    visible: state.debugLogVisible
                    icon: "article"
                    label: qsTr("settings.debug_log")
                    action: () => state.openDebugLog()
                }
            }

            AppCard {
                width: parent.width
                Pressable {
                    width: parent.width
                    height: 52
                    action: () => state.confirmLogout()
                    Text {
                        width: parent.width
                        height: 52
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("auth.logout")
                        color: Theme.error
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
            }

            Pressable {
                visible: state.footerText !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: footer.implicitWidth + 24
                height: 28
                action: state.footerTappable ? () => state.tapVersion() : null
                Text {
                    id: footer
                    anchors.centerIn: parent
                    text: state.footerText
                    color: Theme.withAlpha(Theme.onSurfaceVariant, 0.6)
                    font.pixelSize: 11
                }
            }
        }
    }
}
