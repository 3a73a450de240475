import QtQuick
import Tovra

// One chip of a sheet's step indicator: current (primary), finished (green check) or later (grey).
Row {
    id: chip

    property int number: 1
    property string label: ""
    // -1: finished, 0: current, 1: later.
    property int position: 0

    readonly property color tint: position < 0 ? Theme.green : position === 0 ? Theme.primary : Theme.grey

    spacing: 6

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 11
        // White figures and checks need a fill deep enough to read on.
        color: chip.position === 0 ? chip.tint : Theme.readable(chip.tint, "white")

        Text {
            anchors.centerIn: parent
            visible: chip.position >= 0
            text: chip.number
            color: chip.position === 0 ? Theme.onPrimary : "white"
            font.pixelSize: 12
            font.bold: true
        }
        AppIcon {
            anchors.centerIn: parent
            visible: chip.position < 0
            name: "check"
            size: 14
            color: "white"
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: chip.label
        color: chip.position > 0 ? Theme.outline : Theme.readable(chip.tint, Theme.sheet)
        font.pixelSize: 13
        font.bold: chip.position === 0
    }
}
