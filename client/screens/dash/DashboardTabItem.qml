import QtQuick
import Tovra

// One item of the dashboard's tab bar: the icon over its label, primary and filled while
// selected.
Pressable {
    id: item

    property bool selected: false
    property string icon: ""
    property string selectedIcon: ""
    property string label: ""
    readonly property color tint: selected ? Theme.primary : Theme.tabInactive

    Column {
        width: item.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: item.selected ? item.selectedIcon : item.icon
            size: 22
            color: item.tint
            scale: item.selected ? 1.15 : 1.0
            Behavior on scale {
                NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: item.label
            color: item.tint
            font.pixelSize: 10
            font.weight: item.selected ? Font.DemiBold : Font.Normal
            Behavior on color {
                ColorAnimation { duration: 200 }
            }
        }
    }
}
