import QtQuick
import Tovra

// Equal segments on a faint track with a raised light thumb under the selected one, which
// slides when the selection changes. Taps report the segment's index; while busy the
// control is dimmed and takes none.
Rectangle {
    id: control

    // One entry per segment: { label, icon } (icon may be empty).
    property var segments: []
    property int selectedIndex: 0
    property bool busy: false

    signal tapped(int index)

    readonly property int count: Math.max(1, segments.length)
    readonly property real segmentWidth: (width - 6) / count

    implicitWidth: 180
    implicitHeight: 34
    radius: 9
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    opacity: busy ? 0.5 : 1

    Rectangle {
        id: thumb
        y: 3
        x: 3 + control.segmentWidth * Math.max(0, Math.min(control.selectedIndex, control.count - 1))
        width: control.segmentWidth
        height: parent.height - 6
        radius: 7
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.18) : "white"
        border.width: Theme.dark ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.06)
        Behavior on x { NumberAnimation { duration: Theme.transitionMs; easing.type: Easing.OutCubic } }
    }
    Row {
        x: 3
        y: 3
        height: parent.height - 6
        Repeater {
            model: control.segments
            delegate: Pressable {
                id: segment
                required property var modelData
                required property int index
                readonly property SegmentedControl host: parent ? parent.parent as SegmentedControl : null
                readonly property bool selected: host ? host.selectedIndex === index : false
                width: host ? host.segmentWidth : 0
                height: parent ? parent.height : 0
                enabled: host ? !host.busy : false
                action: () => { if (segment.host) segment.host.tapped(segment.index); }

                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: (segment.modelData.icon || "") !== ""
                        name: segment.modelData.icon || ""
                        size: 15
                        color: segment.selected ? Theme.onSurface : Theme.onSurfaceVariant
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        color: segment.selected ? Theme.onSurface : Theme.onSurfaceVariant
                        font.pixelSize: 13
                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
