import QtQuick
import Tovra

// A newer version: the current and the target version, a button that opens the download
// page in the browser and one that only closes. Nothing is downloaded by the client.
BottomSheetWrapper {
    id: updateSheet

    required property Sheet sheet
    readonly property UpdateSheetState info: sheet.state as UpdateSheetState

    useViewInsets: false

    AppIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "system_update"
        size: 48
        color: Theme.primary
    }
    Item { width: 1; height: 14 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: updateSheet.info ? updateSheet.info.title : ""
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 8 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: updateSheet.info ? updateSheet.info.versionLine : ""
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }
    actions: [
        AppButton {
            objectName: "goUpdate"
            width: parent.width
            text: updateSheet.info ? updateSheet.info.goUpdateText : ""
            onClicked: if (updateSheet.info) updateSheet.info.goUpdate()
        },
        AppButton {
            objectName: "updateLater"
            width: parent.width
            filled: false
            text: updateSheet.info ? updateSheet.info.laterText : ""
            onClicked: if (updateSheet.info) updateSheet.info.dismiss()
        }
    ]
}
