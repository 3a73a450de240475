import QtQuick
import Tovra

// The picker's rows, built as they scroll into view: the app's picture (or a placeholder),
// its name with the package name below when that differs, and the tick.
ListView {
    id: list

    property AppPickerSheetState pickerState: null

    clip: true
    model: pickerState ? pickerState.entries : null
    boundsBehavior: Flickable.StopAtBounds

    delegate: Pressable {
        id: row
        readonly property AppPickerList host: ListView.view as AppPickerList
        required property string label
        required property string packageName
        required property bool showPackageName
        required property string iconUrl
        required property bool selected

        width: ListView.view ? ListView.view.width : 0
        height: 56
        action: () => { if (row.host && row.host.pickerState) row.host.pickerState.toggle(row.packageName); }

        Item {
            width: row.width
            height: row.height

            Rectangle {
                id: picture
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 8
                color: image.visible ? "transparent" : Theme.withAlpha(Theme.primary, 0.12)
                Image {
                    id: image
                    anchors.fill: parent
                    visible: row.iconUrl !== "" && status === Image.Ready
                    source: row.iconUrl
                    sourceSize.width: 72
                    sourceSize.height: 72
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !image.visible
                    name: row.host && row.host.pickerState && row.host.pickerState.installedApps ? "apps" : "terminal"
                    size: 20
                    color: Theme.primary
                }
            }
            Column {
                anchors.left: picture.right
                anchors.leftMargin: 12
                anchors.right: tick.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: row.label
                    color: Theme.onSurface
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    width: parent.width
                    visible: row.showPackageName
                    text: row.packageName
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 11
                    font.family: Theme.monoFamily
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            AppIcon {
                id: tick
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                name: row.selected ? "check_circle" : "radio_empty"
                size: 22
                color: row.selected ? Theme.primary : Theme.outline
            }
        }
    }
}
