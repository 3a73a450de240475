import QtQuick
import QtQuick.Window
import Tovra

// The register screen's domain picker: one row per allowed domain, a check at the chosen
// one. Closes with the domain tapped.
Item {
    id: picker

    required property Sheet sheet
    readonly property EmailSuffixArgs args: sheet.state as EmailSuffixArgs
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.85

    implicitHeight: Math.min(maxHeight, 8 + 4 + 8 + list.contentHeight + 8)

    Rectangle {
        id: handle
        y: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 4
        radius: 2
        color: Qt.rgba(0, 0, 0, 0.12)
    }

    ListView {
        id: list
        y: 20
        width: parent.width
        height: picker.height - 20 - 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        model: picker.args ? picker.args.suffixes : []

        delegate: Pressable {
            id: row
            readonly property EmailSuffixSheet host: ListView.view ? ListView.view.parent as EmailSuffixSheet : null
            required property string modelData

            width: ListView.view ? ListView.view.width : 0
            height: 56
            action: () => row.host.sheet.close(row.modelData)

            Item {
                width: row.width
                height: row.height

                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    anchors.right: check.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "@" + row.modelData
                    color: Theme.onSurface
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                AppIcon {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.host !== null && row.host.args !== null && row.host.args.selected === row.modelData
                    name: "check"
                    size: 22
                    color: Theme.primary
                }
            }
        }
    }
}
