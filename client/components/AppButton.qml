import QtQuick
import Tovra

// A full-width rounded button, filled or outlined, with an optional icon before its label
// and an activity indicator in place of the label while busy.
Item {
    id: button

    property string text: ""
    property bool filled: true
    property bool busy: false
    property string icon: ""
    // The fill of a filled button, the label and border of an outlined one. An outlined
    // label keeps the tint where it reads on the lightest (dark theme) or darkest (light
    // theme) surface a button sits on, and a deeper or lighter shade of it otherwise.
    property color tint: Theme.primary
    property color labelColor: filled ? Theme.onPrimary : Theme.readable(tint, Theme.dark ? Theme.card : Theme.background)
    property int fontSize: 15

    signal clicked()

    implicitWidth: 200
    implicitHeight: 48
    opacity: enabled ? 1 : 0.5

    Pressable {
        anchors.fill: parent
        enabled: button.enabled && !button.busy
        action: () => button.clicked()

        Rectangle {
            width: button.width
            height: button.height
            radius: Theme.buttonRadius
            color: button.filled ? button.tint : "transparent"
            border.width: button.filled ? 0 : 1
            border.color: button.filled ? "transparent" : Theme.withAlpha(button.tint, 0.6)

            Row {
                anchors.centerIn: parent
                spacing: 8
                visible: !button.busy
                AppIcon {
                    visible: button.icon !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: button.icon
                    size: 20
                    color: button.labelColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.text
                    color: button.labelColor
                    font.pixelSize: button.fontSize
                    font.weight: Font.DemiBold
                }
            }
            ActivityIndicator {
                anchors.centerIn: parent
                visible: button.busy
                size: 20
                color: button.labelColor
            }
        }
    }
}
