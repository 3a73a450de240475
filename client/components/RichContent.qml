import QtQuick
import Tovra

// Panel-written text (a plan description, a notice body) in the shape it was recognised as:
// a feature list, formatted HTML, light markdown or plain text. Nothing when it is blank.
Item {
    id: rich

    property string text: ""

    implicitHeight: content.kind === RichContentState.Empty ? 0
                  : (content.kind === RichContentState.Html || content.kind === RichContentState.Plain)
                    ? single.implicitHeight : rows.implicitHeight

    RichContentState {
        id: content
        text: rich.text
    }

    Text {
        id: single
        width: rich.width
        visible: content.kind === RichContentState.Html || content.kind === RichContentState.Plain
        text: visible ? content.body : ""
        textFormat: content.kind === RichContentState.Html ? Text.RichText : Text.PlainText
        color: Theme.onSurfaceVariant
        linkColor: Theme.primary
        font.pixelSize: 12
        lineHeight: 1.5
        wrapMode: Text.Wrap
        onLinkActivated: (link) => content.openLink(link)

        HoverHandler {
            enabled: single.hoveredLink !== ""
            cursorShape: Qt.PointingHandCursor
        }
    }

    Column {
        id: rows
        width: rich.width
        visible: content.kind === RichContentState.FeatureList || content.kind === RichContentState.Markdown

        Repeater {
            model: content.blocks
            delegate: RichContentLine {}
        }
    }
}
