import QtQuick
import Tovra

// The offer to install the privileged service before enhanced mode is switched on: install
// (true) or skip (false); dismissing it gives no answer.
BottomSheetWrapper {
    id: offer

    required property Sheet sheet

    useViewInsets: false

    Text {
        width: parent.width
        text: qsTr("home.install_service_title")
        color: Theme.title
        font.pixelSize: 17
        font.bold: true
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 12 }
    Text {
        width: parent.width
        text: qsTr("home.install_service_body")
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        lineHeight: 1.3
        wrapMode: Text.Wrap
    }
    actions: [
        AppButton {
            objectName: "installServiceConfirm"
            width: parent.width
            text: qsTr("home.install_service_confirm")
            onClicked: offer.sheet.close(true)
        },
        AppButton {
            objectName: "installServiceSkip"
            width: parent.width
            filled: false
            text: qsTr("home.install_service_skip")
            onClicked: offer.sheet.close(false)
        }
    ]
}
