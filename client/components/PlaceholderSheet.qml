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
    Item { width: 1; height: 20 }
    AppButton {
        width: parent.width
        filled: false
        text: qsTr("common.close")
        onClicked: placeholder.sheet.dismiss()
    }
}
