import QtQuick
import Tovra

// The two routing switches. There is no connect button: the core starts by itself.
Item {
    id: card

    required property HomePageState home
    property real layoutScale: 1
    readonly property real gap: 8 * layoutScale

    implicitHeight: proxyButton.implicitHeight

    HomeModeButton {
        id: proxyButton
        objectName: "systemProxyButton"
        width: (card.width - card.gap) / 2
        height: implicitHeight
        layoutScale: card.layoutScale
        on: card.home.switches.systemProxy
        icon: "home_link"
        label: qsTr("home.system_proxy")
        action: card.home.connection.connected ? () => card.home.switches.systemProxyTapped() : null
    }
    HomeModeButton {
        objectName: "enhancedModeButton"
        x: proxyButton.width + card.gap
        width: proxyButton.width
        height: implicitHeight
        layoutScale: card.layoutScale
        on: card.home.switches.tunEnabled
        icon: "home_shield"
        label: qsTr("home.enhanced_mode")
        action: card.home.connection.connected ? () => card.home.switches.enhancedModeTapped() : null
    }
}
