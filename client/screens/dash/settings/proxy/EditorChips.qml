import QtQuick
import Tovra

// One chip per option, wrapping onto further lines; the chosen one tinted and outlined.
Flow {
    id: chips

    property OptionListModel options: null

    signal chosen(string value)

    width: parent ? parent.width : 0
    spacing: 8

    Repeater {
        model: chips.options
        delegate: Pressable {
            id: chip
            readonly property EditorChips host: parent as EditorChips
            required property string value
            required property string label
            required property string icon
            required property bool selected

            width: chipRow.implicitWidth + 24
            height: 34
            action: () => { if (chip.host) chip.host.chosen(chip.value); }

            Rectangle {
                width: chip.width
                height: chip.height
                radius: 10
                color: chip.selected ? Theme.withAlpha(Theme.primary, 0.12) : Theme.inputFill
                border.width: chip.selected ? 1.2 : 0
                border.color: Theme.primary
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: chip.icon
                        size: 16
                        color: chip.selected ? Theme.primary : Theme.onSurfaceVariant
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.label
                        color: chip.selected ? Theme.primary : Theme.onSurface
                        font.pixelSize: 13
                        font.weight: chip.selected ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
