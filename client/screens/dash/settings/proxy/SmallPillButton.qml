import QtQuick
import Tovra

// A small rounded button sized by its label: filled, or outlined in its tint; a spinner in
// place of the label while busy.
Item {
    id: button

    property string text: ""
    property bool filled: true
    property bool busy: false
    property color tint: Theme.primary
    property int fontSize: 13

    signal clicked()

    implicitWidth: Math.max(56, label.implicitWidth + 24)
    implicitHeight: 32
    opacity: enabled ? 1 : 0.45

    Pressable {
        anchors.fill: parent
        enabled: button.enabled && !button.busy
        action: () => button.clicked()

        Rectangle {
            width: button.width
            height: button.height
            radius: height / 2
            color: button.filled ? button.tint : "transparent"
            border.width: button.filled ? 0 : 1
            border.color: Theme.withAlpha(button.tint, 0.7)

            Text {
                id: label
                anchors.centerIn: parent
                visible: !button.busy
                text: button.text
                color: button.filled ? Theme.onPrimary : button.tint
                font.pixelSize: button.fontSize
                font.weight: Font.DemiBold
            }
            ActivityIndicator {
                anchors.centerIn: parent
                visible: button.busy
                size: 16
                color: button.filled ? Theme.onPrimary : button.tint
            }
        }
    }
}
