import QtQuick
import Tovra

// What an editor page shows without entries: a faded icon, a line and a hint, and the
// button that adds the first entry.
Column {
    id: empty

    property string icon: ""
    property string title: ""
    property string hint: ""
    property string addText: ""

    signal add()

    spacing: 0

    AppIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.icon
        size: 64
        color: Theme.withAlpha(Theme.onSurfaceVariant, 0.35)
    }
    Item { width: 1; height: 16 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: empty.title
        color: Theme.onSurface
        font.pixelSize: 16
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 8 }
    // The hint's lines are balanced: as many lines as its width needs, each about as long, so
    // no word or character is left alone on the last one.
    Text {
        id: hintText
        readonly property int lines: Math.max(1, Math.ceil(hintMetrics.advanceWidth / Math.max(1, empty.width)))
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(empty.width, hintMetrics.advanceWidth / lines + 2 * font.pixelSize)
        horizontalAlignment: Text.AlignHCenter
        text: empty.hint
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }
    TextMetrics {
        id: hintMetrics
        font: hintText.font
        text: empty.hint
    }
    Item { width: 1; height: 24 }
    AppButton {
        objectName: "emptyAdd"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 220)
        icon: "add"
        text: empty.addText
        onClicked: empty.add()
    }
}
