import QtQuick
import Tovra

// The small label above a field of an editor sheet.
Text {
    width: parent ? parent.width : 0
    topPadding: 14
    bottomPadding: 8
    color: Theme.onSurfaceVariant
    font.pixelSize: 12
    font.weight: Font.DemiBold
}
