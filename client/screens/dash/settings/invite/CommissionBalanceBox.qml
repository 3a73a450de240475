import QtQuick
import Tovra

// The commission balance at the top of the transfer and withdraw sheets.
Rectangle {
    id: box

    property string amount: ""

    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: Theme.withAlpha(Theme.primary, 0.08)

    Column {
        id: content
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            text: qsTr("invite.commission_balance")
            color: Theme.onSurfaceVariant
            font.pixelSize: 13
        }
        Text {
            text: box.amount
            color: Theme.primary
            font.pixelSize: 22
            font.bold: true
        }
    }
}
