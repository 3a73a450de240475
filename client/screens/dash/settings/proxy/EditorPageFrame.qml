import QtQuick
import Tovra

// The frame both list editors share: the top bar whose back goes through the leave guard,
// its add action, the spinner of the first load, the apply banner, the card of entries with
// the hint below it, and the empty state.
Rectangle {
    id: frame

    required property Route route
    property ListEditorState editor: null
    property int entryCount: 0
    property string title: ""
    property string addText: ""
    property string pendingText: ""
    property string applyText: ""
    property string hint: ""
    property string emptyIcon: ""
    property string emptyTitle: ""
    property string emptyHint: ""
    // The rows of the entries, inside the card.
    default property alias entries: card.content

    signal add()

    color: Theme.background

    PageTopBar {
        id: bar
        title: frame.title
        route: frame.route
        onBack: if (frame.editor) frame.editor.requestBack()
        EditorAddButton {
            objectName: "addEntry"
            tip: frame.addText
            action: () => frame.add()
        }
    }

    ActivityIndicator {
        anchors.centerIn: parent
        visible: frame.editor !== null && frame.editor.loading
    }

    Flickable {
        id: scroll
        visible: frame.editor !== null && !frame.editor.loading
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 24, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 16
            y: 8
            width: scroll.width - 32
            spacing: 12

            ApplyBanner {
                visible: frame.editor !== null && frame.editor.pendingApply
                text: frame.pendingText
                buttonText: frame.applyText
                applying: frame.editor !== null && frame.editor.applying
                onApply: if (frame.editor) frame.editor.apply()
            }
            AppCard {
                id: card
                visible: frame.entryCount > 0
                width: parent.width
            }
            Text {
                visible: frame.entryCount > 0
                width: parent.width
                leftPadding: 4
                rightPadding: 4
                text: frame.hint
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
                lineHeight: 1.4
                wrapMode: Text.Wrap
            }
        }
        EditorEmptyState {
            visible: frame.entryCount === 0
            x: 32
            width: scroll.width - 64
            y: Math.max(column.y + column.height + 24, (scroll.height - implicitHeight) / 2)
            icon: frame.emptyIcon
            title: frame.emptyTitle
            hint: frame.emptyHint
            addText: frame.addText
            onAdd: frame.add()
        }
    }
}
