import QtQuick
import Tovra

// The small label above one card of a settings list.
Text {
    width: parent ? parent.width : 0
    leftPadding: 4
    topPadding: 18
    bottomPadding: 8
    color: Theme.onSurfaceVariant
    font.pixelSize: 13
    font.weight: Font.DemiBold
}
