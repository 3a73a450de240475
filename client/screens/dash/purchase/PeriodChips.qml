import QtQuick
import Tovra

// The periods the sheet offers, wrapped in rows; the chosen one is filled.
Flow {
    id: chips

    property BuySheetState buy: null

    spacing: 8

    Repeater {
        model: chips.buy ? chips.buy.periods : null
        delegate: Pressable {
            id: chip

            readonly property PeriodChips host: parent as PeriodChips
            required property string labelKey
            required property string periodKey
            required property string priceText
            required property bool selected

            // Narrow enough that four periods share one row of the 400 px window in every
            // locale ("Half-yearly" is the widest label).
            width: Math.max(76, column.implicitWidth + 20)
            height: 56
            action: () => { if (chip.host && chip.host.buy) chip.host.buy.selectPeriod(chip.periodKey); }

            Rectangle {
                width: chip.width
                height: chip.height
                radius: 12
                color: chip.selected ? Theme.primary : Theme.withAlpha(Theme.primary, Theme.dark ? 0.14 : 0.07)

                Column {
                    id: column
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr(chip.labelKey)
                        color: chip.selected ? Theme.onPrimary : Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: chip.priceText
                        color: chip.selected ? Theme.onPrimary : Theme.onSurface
                        font.pixelSize: 15
                        font.bold: true
                    }
                }
            }
        }
    }
}
