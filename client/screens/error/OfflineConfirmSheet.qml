import QtQuick
import Tovra

// Asks before offline mode begins, naming when the offline snapshot was saved. Closes with
// true to enter, false to stay.
BottomSheetWrapper {
    id: confirm

    required property Sheet sheet
    readonly property OfflineConfirmArgs args: sheet.state as OfflineConfirmArgs

    useViewInsets: false

    Row {
        spacing: 10
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud_off"
            size: 22
            color: Theme.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("offline.title")
            color: Theme.title
            font.pixelSize: 17
            font.bold: true
        }
    }
    Item { width: 1; height: 12 }
    Text {
        width: parent.width
        text: Translator.fill(qsTr("offline.body"), [confirm.args ? confirm.args.timeText : "\u2014"])
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        lineHeight: 1.5
        wrapMode: Text.Wrap
    }
    actions: [
        AppButton {
            objectName: "enterOffline"
            width: parent.width
            text: qsTr("offline.enter")
            onClicked: confirm.sheet.close(true)
        },
        AppButton {
            width: parent.width
            filled: false
            text: qsTr("common.cancel")
            onClicked: confirm.sheet.close(false)
        }
    ]
}
