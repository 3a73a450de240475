import QtQuick
import Tovra

// The detour candidates in order: a check mark and bold primary text for the current one.
Column {
    id: list

    property OptionListModel candidates: null

    signal chosen(string tag)

    width: parent ? parent.width : 0

    Repeater {
        model: list.candidates
        delegate: Pressable {
            id: row
            readonly property DetourList host: parent as DetourList
            required property string value
            required property bool selected

            width: host ? host.width : 0
            height: 48
            action: () => { if (row.host) row.host.chosen(row.value); }

            Item {
                width: row.width
                height: row.height
                AppIcon {
                    id: marker
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.selected ? "check_circle" : "radio_empty"
                    size: 22
                    color: row.selected ? Theme.primary : Theme.outline
                }
                NodeNameText {
                    anchors.left: marker.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.value
                    color: row.selected ? Theme.primary : Theme.onSurface
                    font.pixelSize: 15
                    font.bold: row.selected
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
