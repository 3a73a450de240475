import QtQuick
import Tovra

// The label-and-value rows of one section of the order page; a copiable value is copied
// on a tap.
Column {
    id: rowsView

    required property InfoRowList rows
    required property OrderDetailPageState page

    spacing: 12

    Repeater {
        model: rowsView.rows
        delegate: Item {
            id: infoRow

            readonly property OrderInfoRows host: parent as OrderInfoRows
            required property string labelKey
            required property string value
            required property bool copiable

            // What is left for the value beside its label (and its copy mark).
            readonly property real valueRoom: Math.max(0, width - labelText.width - 12 - (copiable ? 18 : 0))

            width: host ? host.width : 0
            height: Math.max(labelText.implicitHeight, valueArea.height)

            Text {
                id: labelText
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width * 0.45)
                text: qsTr(infoRow.labelKey)
                color: Theme.onSurfaceVariant
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            Pressable {
                id: valueArea
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: valueRow.implicitWidth
                height: valueRow.implicitHeight
                action: infoRow.copiable ? () => infoRow.host.page.copy(infoRow.value) : null

                Row {
                    id: valueRow
                    spacing: 4
                    Text {
                        width: Math.min(implicitWidth, infoRow.valueRoom)
                        text: infoRow.value
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    AppIcon {
                        id: copyIcon
                        anchors.verticalCenter: parent.verticalCenter
                        visible: infoRow.copiable
                        name: "content_copy"
                        size: 14
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
