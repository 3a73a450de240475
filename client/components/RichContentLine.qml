import QtQuick
import Tovra

// One row of RichContent: a feature with its check or cross, or one line of light markdown.
Item {
    id: line

    required property string type
    required property string text
    required property bool styled
    required property bool supported

    readonly property color strongColor: Theme.dark ? "#FFFFFFFF" : "#DD000000"
    // The space below each kind of row.
    readonly property real gap: type === "feature" ? 5 : type === "bullet" ? 3 : type === "spacer" ? 0 : 2

    width: parent ? parent.width : 0
    implicitHeight: (type === "spacer" ? 4
                    : type === "feature" ? Math.max(featureText.implicitHeight, 16)
                    : type === "bullet" ? bulletText.implicitHeight
                    : plain.implicitHeight) + gap

    // A feature: the mark, then the text taking the rest of the width.
    AppIcon {
        visible: line.type === "feature"
        y: 2
        size: 14
        name: line.supported ? "check_circle" : "cancel_circle"
        color: line.supported ? "#FF4CAF50" : Theme.outline
    }
    Text {
        id: featureText
        visible: line.type === "feature"
        x: 20
        width: line.width - 20
        text: visible ? line.text : ""
        textFormat: Text.PlainText
        color: !line.supported ? Theme.outline : (Theme.dark ? "#B3FFFFFF" : line.strongColor)
        font.pixelSize: 12
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }

    // A bullet: "• " and the line's inline text beside it.
    Text {
        id: bullet
        visible: line.type === "bullet"
        text: "\u2022 "
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
        lineHeight: 1.5
    }
    Text {
        id: bulletText
        visible: line.type === "bullet"
        x: bullet.implicitWidth
        width: line.width - bullet.implicitWidth
        text: visible ? line.text : ""
        textFormat: line.styled ? Text.StyledText : Text.PlainText
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
        lineHeight: 1.5
        wrapMode: Text.Wrap
    }

    // A heading or a paragraph.
    Text {
        id: plain
        visible: line.type === "heading" || line.type === "paragraph"
        width: line.width
        text: visible ? line.text : ""
        textFormat: line.styled ? Text.StyledText : Text.PlainText
        color: line.type === "heading" ? line.strongColor : Theme.onSurfaceVariant
        font.pixelSize: line.type === "heading" ? 13 : 12
        font.bold: line.type === "heading"
        lineHeight: line.type === "heading" ? 1.0 : 1.5
        wrapMode: Text.Wrap
    }
}
