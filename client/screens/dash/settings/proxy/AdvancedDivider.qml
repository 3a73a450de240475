import QtQuick
import Tovra

// The thin line between two rows of a card, indented past the rows' icons.
Rectangle {
    property real indent: 62
    x: indent
    width: (parent ? parent.width : 0) - indent
    height: 0.5
    color: Theme.cardBorder
}
