import QtQuick
import Tovra

// A sheet that is not built yet: its title and a close button.
BottomSheetWrapper {
    id: placeholder

    required property Sheet sheet
    property string title: ""

    Text {
        width: parent.width
        text: placeholder.title
        color: Theme.title
        font.pixelSize: 17
        font.bold: true
    }
    actions: [
        AppButton {
            width: parent.width
            filled: false
            text: qsTr("common.close")
            onClicked: placeholder.sheet.dismiss()
        }
    ]
}
