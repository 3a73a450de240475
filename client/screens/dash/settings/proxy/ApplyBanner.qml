import QtQuick
import Tovra

// Tells that a saved change waits for the core to restart, with the button that restarts it.
Rectangle {
    id: banner

    property string text: ""
    property string buttonText: ""
    property bool applying: false

    signal apply()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(52, message.implicitHeight + 24)
    radius: Theme.cardRadius
    color: Theme.withAlpha(Theme.primary, Theme.dark ? 0.18 : 0.1)
    border.width: 0.5
    border.color: Theme.withAlpha(Theme.primary, 0.35)

    AppIcon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "info"
        size: 20
        color: Theme.primary
    }
    Text {
        id: message
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: button.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: banner.text
        color: Theme.onSurface
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    SmallPillButton {
        id: button
        objectName: "applyButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: banner.buttonText
        busy: banner.applying
        enabled: !banner.applying
        onClicked: banner.apply()
    }
}
