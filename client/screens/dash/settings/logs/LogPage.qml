import QtQuick
import Tovra

// The client's own recent log lines, oldest at the top: copied for support as the compressed
// export, cleared, or refreshed with the floating button. What shows is the snapshot of the
// last refresh.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    LogPageState {
        id: state
    }

    Connections {
        target: state
        function onScrollToEndRequested() { nextTurn.restart(); }
    }
    // The jump waits until the new rows are laid out.
    Timer {
        id: nextTurn
        interval: 0
        onTriggered: page.jumpToEnd()
    }

    function jumpToEnd() {
        if (!entries.visible) return;
        entries.forceLayout();
        entries.positionViewAtEnd();
    }

    Component.onCompleted: jumpToEnd()

    PageTopBar {
        id: bar
        title: qsTr("settings.debug_log")
        route: page.route
        onBack: Navigator.popRoute(page.route)

        IconButton {
            icon: "content_copy"
            tooltip: qsTr("settings.copy_all")
            action: () => state.copyAll()
        }
        IconButton {
            icon: "delete"
            tooltip: qsTr("settings.clear_log")
            action: () => state.clearAll()
        }
    }

    Text {
        anchors.centerIn: entries
        visible: state.empty
        text: qsTr("error_page.no_log")
        color: Theme.outline
        font.pixelSize: 14
    }

    ListView {
        id: entries
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !state.empty
        clip: true
        topMargin: 4
        bottomMargin: 72
        model: state.entries

        delegate: Item {
            id: entry
            required property string timeText
            required property string letter
            required property int tone
            required property string message
            readonly property ListView view: ListView.view as ListView

            width: view ? view.width : 0
            height: line.implicitHeight + 6

            Row {
                id: line
                x: 12
                y: 3
                width: parent.width - 24

                Text {
                    id: time
                    text: entry.timeText + " "
                    color: Theme.outline
                    font.pixelSize: 11
                    font.family: Theme.monoFamily
                }
                Text {
                    id: mark
                    text: entry.letter + " "
                    color: entry.tone === LogEntryModel.Primary ? Theme.primary
                         : entry.tone === LogEntryModel.Orange ? Theme.readable(Theme.orange, Theme.background)
                         : entry.tone === LogEntryModel.Red ? Theme.readable(Theme.redAccent, Theme.background)
                         : Theme.onSurfaceVariant
                    font.pixelSize: 11
                    font.bold: true
                    font.family: Theme.monoFamily
                }
                Text {
                    width: line.width - time.width - mark.width
                    text: entry.message
                    color: Theme.onSurface
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }

    // The small floating refresh button.
    Rectangle {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 44
        height: 44
        radius: 14
        color: Theme.primary

        Pressable {
            width: parent.width
            height: parent.height
            action: () => state.refresh()
            AppIcon {
                anchors.centerIn: parent
                name: "refresh"
                size: 22
                color: Theme.onPrimary
            }
        }
    }
}
