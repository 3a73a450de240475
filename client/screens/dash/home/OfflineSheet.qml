import QtQuick
import Tovra

// What offline mode means, since when the cached data dates, and the ways out: reconnect,
// the support chat when one is configured, close. The sheet closes with the choice; the
// home screen acts on it once the sheet is gone.
BottomSheetWrapper {
    id: offline

    required property Sheet sheet
    readonly property HomeOfflineSheetArgs args: sheet.state as HomeOfflineSheetArgs

    useViewInsets: false

    Row {
        spacing: 10
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud_off"
            size: 22
            color: Theme.orange
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("offline.banner_title")
            color: Theme.title
            font.pixelSize: 17
            font.bold: true
        }
    }
    Item { width: 1; height: 10 }
    Text {
        width: parent.width
        text: Translator.fill(qsTr("offline.sheet_body"), [offline.args ? offline.args.cachedAtText : "\u2014"])
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        lineHeight: 1.5
        wrapMode: Text.Wrap
    }
    actions: [
        AppButton {
            objectName: "offlineReconnect"
            width: parent.width
            text: qsTr("offline.reconnect")
            onClicked: offline.sheet.close("reconnect")
        },
        AppButton {
            id: support
            objectName: "offlineSupport"
            visible: offline.args ? offline.args.supportEnabled : false
            width: parent.width
            filled: false
            text: qsTr("error_page.contact_support")
            onClicked: offline.sheet.close("support")
        },
        AppButton {
            objectName: "offlineClose"
            width: parent.width
            filled: false
            text: qsTr("common.close")
            onClicked: offline.sheet.dismiss()
        }
    ]
}
