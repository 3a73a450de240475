import QtQuick
import Tovra

// The new-ticket sheet's message field: filled, without outline, wrapping over up to
// `maxLines` lines and scrolling beyond them, with its hint while empty.
Rectangle {
    id: input

    property string hint: ""
    property int maxLines: 4
    property alias text: edit.text

    readonly property real lineHeight: metrics.height

    function focusField() { edit.forceActiveFocus(); }

    implicitWidth: 200
    implicitHeight: Math.min(Math.max(edit.contentHeight, lineHeight), lineHeight * maxLines) + 28
    radius: 10
    color: Theme.inputFill

    FontMetrics {
        id: metrics
        font.pixelSize: 16
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        contentWidth: width
        contentHeight: edit.contentHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        TextEdit {
            id: edit
            width: scroll.width
            font.pixelSize: 16
            color: Theme.onSurface
            selectionColor: Theme.withAlpha(Theme.primary, 0.35)
            selectedTextColor: Theme.onSurface
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            inputMethodHints: Qt.ImhMultiLine
            onCursorRectangleChanged: {
                if (cursorRectangle.y < scroll.contentY) scroll.contentY = cursorRectangle.y;
                else if (cursorRectangle.y + cursorRectangle.height > scroll.contentY + scroll.height)
                    scroll.contentY = cursorRectangle.y + cursorRectangle.height - scroll.height;
            }
        }
    }
    Text {
        anchors.fill: scroll
        text: input.hint
        font.pixelSize: 16
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
        visible: edit.text.length === 0 && edit.preeditText.length === 0
    }
}
