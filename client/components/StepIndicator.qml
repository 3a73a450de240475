import QtQuick
import Tovra

// The two steps of a commerce sheet joined by a small arrow; the chips do not react to taps.
Item {
    id: indicator

    property string firstLabel: ""
    property string secondLabel: ""
    property int step: 0

    implicitHeight: 28

    Row {
        anchors.centerIn: parent
        spacing: 10

        StepChip {
            anchors.verticalCenter: parent.verticalCenter
            number: 1
            label: indicator.firstLabel
            position: indicator.step > 0 ? -1 : 0
        }
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_forward"
            size: 14
            color: Theme.outline
        }
        StepChip {
            anchors.verticalCenter: parent.verticalCenter
            number: 2
            label: indicator.secondLabel
            position: indicator.step > 1 ? -1 : indicator.step === 1 ? 0 : 1
        }
    }
}
