import QtQuick
import Tovra

// One full-width row per withdrawal method; a tap chooses it.
Column {
    id: picker

    property WithdrawSheetState form: null

    spacing: 8

    Repeater {
        model: picker.form ? picker.form.methods : []
        delegate: Pressable {
            id: methodRow

            readonly property WithdrawMethodPicker host: parent as WithdrawMethodPicker
            required property int index
            required property string modelData
            readonly property bool selected: host !== null && host.form !== null && host.form.hasSelection
                                             && host.form.selectedMethod === modelData

            width: host ? host.width : 0
            height: 46
            action: () => { if (methodRow.host && methodRow.host.form) methodRow.host.form.selectMethod(methodRow.index); }

            Rectangle {
                width: methodRow.width
                height: methodRow.height
                radius: 10
                color: methodRow.selected ? Theme.primary : Theme.withAlpha(Theme.primary, 0.06)
                border.width: methodRow.selected ? 1.5 : 0
                border.color: Theme.primary
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: methodRow.modelData
                    textFormat: Text.PlainText
                    color: methodRow.selected ? Theme.onPrimary : Theme.onSurface
                    font.pixelSize: 14
                    font.weight: methodRow.selected ? Font.Bold : Font.Normal
                }
            }
        }
    }
}
