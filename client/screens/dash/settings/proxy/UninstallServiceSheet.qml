import QtQuick
import Tovra

// Asks before the privileged service is removed. Closes with true to remove it.
BottomSheetWrapper {
    id: confirm

    required property Sheet sheet

    useViewInsets: false

    Text {
        width: parent.width
        text: qsTr("settings.service_uninstall")
        color: Theme.title
        font.pixelSize: 17
        font.bold: true
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 12 }
    Text {
        width: parent.width
        text: qsTr("settings.service_uninstall_confirm")
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        lineHeight: 1.5
        wrapMode: Text.Wrap
    }
    actions: [
        AppButton {
            objectName: "confirmUninstall"
            width: parent.width
            tint: Theme.error
            labelColor: Theme.onError
            text: qsTr("settings.service_uninstall")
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
