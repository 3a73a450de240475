import QtQuick
import Tovra

// Equal segments, one per option; the chosen one filled with its tint and a white label.
Rectangle {
    id: bar

    property OptionListModel options: null
    // Tint per option value; the primary colour for values without one.
    property var tints: ({})

    signal chosen(string value)

    function tintOf(value: string): color {
        const t = tints[value];
        return t === undefined ? Theme.primary : Theme.readable(t, "white");
    }
    // White on the action colours; on the theme's primary colour its own foreground.
    function labelOf(value: string): color {
        return tints[value] === undefined ? Theme.onPrimary : "white";
    }

    width: parent ? parent.width : 0
    height: 42
    radius: 12
    color: Theme.inputFill

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 3

        Repeater {
            model: bar.options
            delegate: Pressable {
                id: segment
                readonly property EditorSegmentBar host: parent ? parent.parent as EditorSegmentBar : null
                required property string value
                required property string label
                required property string icon
                required property bool selected

                width: parent && host && host.options ? parent.width / host.options.count : 0
                height: parent ? parent.height : 0
                action: () => { if (segment.host) segment.host.chosen(segment.value); }

                Rectangle {
                    width: segment.width
                    height: segment.height
                    radius: 9
                    color: segment.selected && segment.host ? segment.host.tintOf(segment.value) : "transparent"
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: segment.icon
                            size: 16
                            color: segment.selected && segment.host ? segment.host.labelOf(segment.value) : Theme.onSurfaceVariant
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.label
                            color: segment.selected && segment.host ? segment.host.labelOf(segment.value) : Theme.onSurfaceVariant
                            font.pixelSize: 13
                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                        }
                    }
                }
            }
        }
    }
}
