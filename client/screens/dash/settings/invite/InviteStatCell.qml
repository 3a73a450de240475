import QtQuick
import Tovra

// One figure of the invite page's grid: the value in bold above its label.
AppCard {
    id: cell

    property string value: ""
    property string label: ""

    padding: 16

    Column {
        width: parent.width
        spacing: 4
        Text {
            width: parent.width
            text: cell.value
            color: Theme.onSurface
            font.pixelSize: 18
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: cell.label
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }
}
