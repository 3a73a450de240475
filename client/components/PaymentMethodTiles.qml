import QtQuick
import Tovra

// One tile per payment method; a tap chooses it (also while a checkout runs).
Column {
    id: tiles

    required property OrderPaymentStep step

    spacing: 8

    Repeater {
        model: tiles.step.methods
        delegate: Pressable {
            id: tile

            readonly property PaymentMethodTiles host: parent as PaymentMethodTiles
            required property int methodId
            required property string name
            required property string feeText
            required property bool selected

            width: host ? host.width : 0
            height: 52
            action: () => tile.host.step.selectMethod(tile.methodId)

            Rectangle {
                width: tile.width
                height: tile.height
                radius: 12
                color: tile.selected ? Theme.withAlpha(Theme.primary, 0.08) : "transparent"
                border.width: tile.selected ? 1.5 : 1
                border.color: tile.selected ? Theme.primary : Theme.withAlpha(Theme.outline, 0.35)

                AppIcon {
                    id: icon
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "payment"
                    size: 20
                    color: tile.selected ? Theme.primary : Theme.onSurfaceVariant
                }
                Text {
                    anchors.left: icon.right
                    anchors.leftMargin: 10
                    anchors.right: fee.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.name
                    color: tile.selected ? Theme.primary : Theme.onSurface
                    font.pixelSize: 14
                    font.weight: tile.selected ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                }
                Text {
                    id: fee
                    anchors.right: radio.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tile.feeText !== ""
                    text: visible ? Translator.fill(qsTr("purchase.fee_amount"), [tile.feeText]) : ""
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 11
                }
                Rectangle {
                    id: radio
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: "transparent"
                    border.width: 2
                    border.color: tile.selected ? Theme.primary : Theme.outline

                    Rectangle {
                        anchors.centerIn: parent
                        visible: tile.selected
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
