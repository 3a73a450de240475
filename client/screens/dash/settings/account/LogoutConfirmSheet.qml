import QtQuick
import Tovra

// Asks before signing out. Closes with true to sign out, false to stay.
BottomSheetWrapper {
    id: confirm

    required property Sheet sheet

    useViewInsets: false

    Text {
        text: qsTr("auth.logout")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    Item { width: 1; height: 10 }
    Text {
        width: parent.width
        text: qsTr("settings.logout_desc")
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }
    actions: [
        AppButton {
            objectName: "confirmLogout"
            width: parent.width
            tint: Theme.error
            labelColor: Theme.onError
            text: qsTr("settings.confirm_logout")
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
