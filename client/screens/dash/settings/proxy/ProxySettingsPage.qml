import QtQuick
import Tovra

// The settings page's "advanced" entry: the local proxy's address and LAN access, launch at
// login, the privileged service, and the chain-proxy and routing-rule editors.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    ProxySettingsPageState {
        id: state
        args: page.route.args as ProxySettingsArgs
    }

    PageTopBar {
        id: bar
        title: qsTr("settings.advanced")
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }

    PullRefreshFlickable {
        id: list
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        refresher: state.refresher
        // The page has no load-more, so no end line either.
        endLine: false

        Column {
            id: column
            x: 16
            width: list.width - 32
            bottomPadding: 24

            AdvancedSectionLabel { text: qsTr("settings.proxy_port") }
            AppCard {
                width: parent.width
                Column {
                    width: parent.width
                    AdvancedRow {
                        objectName: "addressRow"
                        icon: "plug"
                        title: qsTr("settings.mixed_port")
                        description: qsTr("settings.mixed_port_desc")
                        action: state.addressShown ? () => state.copyAddress() : null
                        stacked: true
                        Text {
                            objectName: "address"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: state.addressShown
                            text: state.address
                            color: Theme.onSurface
                            font.family: Theme.monoFamily
                            font.pixelSize: 13
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !state.addressShown
                            text: qsTr("settings.not_running")
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 13
                        }
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: state.addressShown
                            name: "content_copy"
                            size: 16
                            color: Theme.primary
                        }
                    }
                    AdvancedDivider {}
                    AdvancedRow {
                        icon: "devices"
                        title: qsTr("settings.allow_lan_connection")
                        description: qsTr("settings.allow_lan_desc")
                        OnOffSwitch {
                            objectName: "lanSwitch"
                            anchors.verticalCenter: parent.verticalCenter
                            checked: state.allowLan
                            onToggled: value => state.setAllowLan(value)
                        }
                    }
                }
            }

            AdvancedSectionLabel { text: qsTr("settings.startup_section") }
            AppCard {
                width: parent.width
                AdvancedRow {
                    icon: "power"
                    title: qsTr("settings.launch_at_login")
                    description: qsTr("settings.launch_at_login_desc")
                    OnOffSwitch {
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: state.launchAtLoginKnown
                        checked: state.launchAtLogin
                        onToggled: value => state.setLaunchAtLogin(value)
                    }
                }
            }

            AdvancedSectionLabel { text: qsTr("settings.system_service") }
            AppCard {
                width: parent.width
                AdvancedRow {
                    icon: "shield"
                    title: qsTr("settings.service_status")
                    description: qsTr(state.serviceStatusKey)
                    stacked: true
                    ActivityIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: state.serviceBusy || !state.serviceKnown
                        size: 20
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !state.serviceBusy && state.serviceKnown
                        text: state.serviceInstalled ? qsTr("settings.service_installed") : qsTr("settings.service_not_installed")
                        color: state.serviceInstalled ? Theme.primary : Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                    SmallPillButton {
                        objectName: "serviceButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !state.serviceBusy && state.serviceKnown
                        filled: !state.serviceInstalled
                        tint: state.serviceInstalled ? Theme.error : Theme.primary
                        enabled: !(state.serviceInstalled && state.tunEnabled)
                        text: state.serviceInstalled ? qsTr("settings.service_uninstall") : qsTr("settings.service_install")
                        onClicked: state.serviceInstalled ? state.confirmUninstallService() : state.installService()
                    }
                }
            }

            AdvancedSectionLabel { text: qsTr("chain.title") }
            AppCard {
                width: parent.width
                AdvancedRow {
                    icon: "network"
                    title: qsTr("chain.title")
                    description: qsTr("chain.entry_desc")
                    action: () => state.openChainProxy()
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: state.chainCount > 0
                        text: Translator.fill(qsTr("chain.count"), [String(state.chainCount)])
                        color: Theme.primary
                        font.pixelSize: 13
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 18
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            AdvancedSectionLabel { text: qsTr("routing.title") }
            AppCard {
                width: parent.width
                AdvancedRow {
                    icon: "route"
                    title: qsTr("routing.title")
                    description: qsTr("routing.entry_desc")
                    action: () => state.openRoutingRules()
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: state.ruleCount > 0
                        text: Translator.fill(qsTr("routing.rule_count"), [String(state.ruleCount)])
                        color: Theme.primary
                        font.pixelSize: 13
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 18
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
