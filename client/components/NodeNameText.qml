import QtQuick
import Tovra

// A node's name (or a text that holds one): flag emoji drawn as small badges of their
// letters, so no colour-emoji font is needed; elided at the right.
Text {
    property string name: ""

    text: RegionFlags.styled(name, Theme.dark, font.pixelSize)
    textFormat: Text.StyledText
    elide: Text.ElideRight
}
