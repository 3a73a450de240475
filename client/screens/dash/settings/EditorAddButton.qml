import QtQuick
import QtQuick.Controls.Basic
import Tovra

// The add action of an editor page's top bar, with its tooltip.
Pressable {
    id: add

    property string tip: ""

    width: 44
    height: 44

    AppIcon {
        anchors.centerIn: parent
        name: "add"
        size: 24
        color: Theme.onSurface
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && add.tip !== ""
    ToolTip.text: add.tip
    ToolTip.delay: 500
}
