import QtQuick
import QtQuick.Window
import Tovra

// Ticks installed apps or running processes for a program rule, with a search filter;
// confirms with the ticked names.
Item {
    id: picker

    required property Sheet sheet
    readonly property AppPickerSheetState pickerState: sheet.state as AppPickerSheetState

    implicitHeight: (Window.height > 0 ? Window.height : 647) * 0.82

    Rectangle {
        id: handle
        anchors.horizontalCenter: parent.horizontalCenter
        y: 20
        width: 40
        height: 4
        radius: 2
        color: Theme.sheetHandle
    }

    Item {
        id: header
        anchors.top: handle.bottom
        anchors.topMargin: 16
        x: 20
        width: parent.width - 40
        height: 28
        Text {
            anchors.left: parent.left
            anchors.right: count.left
            anchors.verticalCenter: parent.verticalCenter
            text: picker.pickerState && picker.pickerState.installedApps ? qsTr("routing.pick_app") : qsTr("routing.pick_process")
            color: Theme.title
            font.pixelSize: 18
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            id: count
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: picker.pickerState !== null && picker.pickerState.selectedCount > 0
            text: picker.pickerState ? Translator.fill(qsTr("routing.picker_selected"), [String(picker.pickerState.selectedCount)]) : ""
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        id: search
        anchors.top: header.bottom
        anchors.topMargin: 12
        x: 20
        width: parent.width - 40
        height: 44
        radius: 10
        color: Theme.inputFill
        AppIcon {
            id: searchIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 18
            color: Theme.onSurfaceVariant
        }
        TextInput {
            id: query
            objectName: "pickerSearch"
            anchors.left: searchIcon.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 15
            color: Theme.onSurface
            selectByMouse: true
            clip: true
            onTextChanged: if (picker.pickerState) picker.pickerState.query = text
            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: query.text.length === 0 && query.preeditText.length === 0
                text: qsTr("routing.picker_search")
                color: Theme.onSurfaceVariant
                font.pixelSize: 15
                elide: Text.ElideRight
            }
        }
    }

    Item {
        id: body
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.bottom: buttons.top
        anchors.bottomMargin: 8
        width: parent.width

        ActivityIndicator {
            anchors.centerIn: parent
            visible: picker.pickerState === null || picker.pickerState.loading
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            visible: picker.pickerState !== null && !picker.pickerState.loading && picker.pickerState.entries.count === 0
            text: picker.pickerState && picker.pickerState.loadFailed ? qsTr("routing.picker_load_failed") : qsTr("routing.picker_empty")
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        AppPickerList {
            anchors.fill: parent
            visible: picker.pickerState !== null && !picker.pickerState.loading
            pickerState: picker.pickerState
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: 20
        width: parent.width - 40
        spacing: 10
        AppButton {
            width: (parent.width - 10) / 3
            filled: false
            text: qsTr("common.cancel")
            onClicked: if (picker.pickerState) picker.pickerState.cancel(); else picker.sheet.dismiss()
        }
        AppButton {
            objectName: "pickerDone"
            width: (parent.width - 10) * 2 / 3
            text: Translator.fill(qsTr("routing.picker_done"), [String(picker.pickerState ? picker.pickerState.selectedCount : 0)])
            onClicked: if (picker.pickerState) picker.pickerState.confirm()
        }
    }
}
