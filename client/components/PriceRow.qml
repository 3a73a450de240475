import QtQuick
import Tovra

// A label on the left and an amount on the right. Highlighted amounts (deductions, bonuses)
// are green; a bold row is larger and in the normal text colour.
Item {
    id: row

    property string label: ""
    property string amount: ""
    property bool isHighlight: false
    property bool isBold: false

    implicitHeight: Math.max(labelText.implicitHeight, amountText.implicitHeight) + 8

    Text {
        id: labelText
        anchors.left: parent.left
        anchors.right: amountText.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
        elide: Text.ElideRight
    }
    Text {
        id: amountText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.amount
        color: row.isHighlight ? Theme.readable(Theme.green, Theme.sheet) : row.isBold ? Theme.onSurface : Theme.onSurfaceVariant
        font.pixelSize: row.isBold ? 17 : 13
        font.bold: row.isBold
    }
}
