import QtQuick
import Tovra

// One plan of the plan list: its name and quota, its description, and the buy button with
// the cheapest offered period (or the free text when nothing is for sale).
AppCard {
    id: card

    required property string name
    required property string quotaText
    required property string description
    required property bool free
    required property string buttonText

    signal buy()

    padding: 16

    Column {
        width: card.width - 2 * card.padding
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, chip.height)

            Text {
                id: nameText
                anchors.left: parent.left
                anchors.right: chip.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: card.name
                color: Theme.title
                font.pixelSize: 17
                font.bold: true
                elide: Text.ElideRight
            }
            Rectangle {
                id: chip
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: quota.implicitWidth + 16
                height: 24
                radius: 12
                color: Theme.withAlpha(Theme.primary, Theme.dark ? 0.22 : 0.12)
                Text {
                    id: quota
                    anchors.centerIn: parent
                    text: card.quotaText
                    color: Theme.primary
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }
        Item { width: 1; height: descriptionText.implicitHeight > 0 ? 10 : 0 }
        RichContent {
            id: descriptionText
            width: parent.width
            text: card.description
        }
        Item { width: 1; height: 14 }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.withAlpha(Theme.outline, 0.2)
        }
        Item { width: 1; height: 14 }
        Text {
            visible: card.free
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("purchase.free")
            color: Theme.onSurfaceVariant
            font.pixelSize: 15
        }
        Pressable {
            objectName: "buyButton"
            visible: !card.free
            width: parent.width
            height: 44
            action: () => card.buy()

            Rectangle {
                width: parent.width
                height: parent.height
                radius: Theme.buttonRadius
                color: Theme.primary
                Text {
                    anchors.centerIn: parent
                    text: card.buttonText
                    color: Theme.onPrimary
                    font.pixelSize: 15
                    font.bold: true
                }
            }
        }
    }
}
