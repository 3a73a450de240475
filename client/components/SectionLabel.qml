import QtQuick
import Tovra

// The small muted heading above each group of rows of the commerce sheets.
Text {
    color: Theme.onSurfaceVariant
    font.pixelSize: 13
    font.weight: Font.DemiBold
    topPadding: 14
    bottomPadding: 8
    wrapMode: Text.Wrap
}
