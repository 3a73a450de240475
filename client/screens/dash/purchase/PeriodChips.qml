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

            width: Math.max(84, column.implicitWidth + 28)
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
