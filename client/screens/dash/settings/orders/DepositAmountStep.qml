import QtQuick
import Tovra

// The top-up's first step: preset amounts, a typed amount and what the order will cost.
Column {
    id: step

    required property DepositSheetState deposit

    Text {
        width: step.width
        text: qsTr("deposit.title")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    SectionLabel {
        width: step.width
        text: qsTr("deposit.amount_label")
    }
    Flow {
        id: chips
        width: step.width
        spacing: 10

        Repeater {
            model: step.deposit.presets
            delegate: Pressable {
                id: chip

                readonly property Flow host: parent as Flow
                required property int modelData
                readonly property DepositAmountStep owner: host ? host.parent as DepositAmountStep : null
                readonly property bool selected: owner !== null && owner.deposit.amount === modelData

                width: host ? (host.width - 2 * host.spacing) / 3 : 0
                height: 44
                action: () => { if (chip.owner) chip.owner.deposit.choosePreset(chip.modelData); }

                Rectangle {
                    width: chip.width
                    height: chip.height
                    radius: 10
                    color: chip.selected ? Theme.primary : Theme.withAlpha(Theme.primary, 0.06)
                    Text {
                        anchors.centerIn: parent
                        text: "¥" + chip.modelData
                        color: chip.selected ? Theme.onPrimary : Theme.onSurface
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
    SectionLabel {
        width: step.width
        text: qsTr("deposit.custom_amount")
    }
    Rectangle {
        width: step.width
        height: 48
        radius: 10
        color: Theme.inputFill

        Text {
            id: currency
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "¥ "
            color: Theme.onSurface
            font.pixelSize: 16
        }
        IosStyleInput {
            objectName: "depositAmount"
            anchors.left: currency.right
            anchors.right: parent.right
            height: parent.height
            color: "transparent"
            hint: qsTr("deposit.amount_hint")
            inputMethodHints: Qt.ImhDigitsOnly
            enterKeyType: Qt.EnterKeyDone
            text: step.deposit.amountText
            onTextChanged: step.deposit.amountText = text
        }
    }
    Text {
        width: step.width
        topPadding: 6
        text: qsTr("deposit.amount_range")
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    SectionLabel {
        width: step.width
        text: qsTr("purchase.cost_detail")
    }
    PriceRow {
        width: step.width
        label: qsTr("deposit.amount_label")
        amount: step.deposit.amountRowText
        isBold: true
    }
}
