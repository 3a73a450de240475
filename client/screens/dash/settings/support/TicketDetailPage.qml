import QtQuick
import QtQuick.Window
import Tovra

// One support ticket as a chat thread: staff on the left, the user's own messages on the
// right, a reply bar while the ticket is open and a close button in the top bar.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    TicketDetailPageState {
        id: state
        route: page.route
    }

    Connections {
        target: state
        function onScrollToBottomRequested() { nextTurn.restart(); }
    }
    Timer {
        id: nextTurn
        interval: 0
        onTriggered: page.scrollToBottom()
    }

    // After the next frame, when the thread's list is on screen: a short glide to its end.
    function scrollToBottom() {
        if (!thread.visible || thread.count === 0) return;
        const from = thread.contentY;
        thread.positionViewAtEnd();
        const to = thread.contentY;
        thread.contentY = from;
        glide.from = from;
        glide.to = to;
        glide.restart();
    }

    PageTopBar {
        id: bar
        title: state.title
        route: page.route
        onBack: Navigator.popRoute(page.route)

        Item {
            visible: state.hasTicket && !state.closed
            width: visible ? Math.max(closeText.implicitWidth + 24, 44) : 0
            height: 44

            Pressable {
                width: parent.width
                height: parent.height
                visible: !state.closing
                action: () => state.closeTicket()
                Text {
                    id: closeText
                    anchors.centerIn: parent
                    text: qsTr("ticket.close_ticket")
                    color: Theme.error
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            ActivityIndicator {
                anchors.centerIn: parent
                visible: state.closing
                size: 18
                color: Theme.error
            }
        }
    }

    ActivityIndicator {
        anchors.centerIn: parent
        visible: state.loading
        color: Theme.primary
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !state.loading

        ListView {
            id: thread
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            visible: count > 0
            clip: true
            spacing: 14
            topMargin: 12
            bottomMargin: 12
            model: state.messages

            NumberAnimation {
                id: glide
                target: thread
                property: "contentY"
                duration: 250
                easing.type: Easing.OutCubic
            }

            delegate: Item {
                id: message
                required property string text
                required property bool mine
                required property string timeText
                readonly property ListView view: ListView.view as ListView

                width: view ? view.width : 0
                height: column.height

                Column {
                    id: column
                    x: message.mine ? parent.width - width - 16 : 16
                    width: bubble.width
                    spacing: 4

                    Text {
                        width: parent.width
                        horizontalAlignment: message.mine ? Text.AlignRight : Text.AlignLeft
                        text: message.timeText
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 11
                    }
                    Rectangle {
                        id: bubble
                        readonly property real maxWidth: (message.Window.width > 0 ? message.Window.width : message.width) * 0.75
                        width: Math.min(body.implicitWidth, maxWidth - 24) + 24
                        height: body.height + 20
                        radius: 14
                        color: message.mine ? Theme.withAlpha(Theme.primary, Theme.dark ? 0.28 : 0.16)
                                            : (Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05))
                        Text {
                            id: body
                            x: 12
                            y: 10
                            width: Math.min(implicitWidth, bubble.maxWidth - 24)
                            text: message.text
                            textFormat: Text.PlainText
                            color: Theme.onSurface
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        Text {
            anchors.centerIn: thread
            visible: thread.count === 0
            text: qsTr("ticket.no_tickets")
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }

        // The reply bar, or the closed line in its place.
        Rectangle {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: state.closed ? 48 : 64
            color: Theme.surface

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.withAlpha(Theme.outline, 0.25)
            }
            Text {
                anchors.centerIn: parent
                visible: state.closed
                text: qsTr("ticket.status_closed")
                color: Theme.onSurfaceVariant
                font.pixelSize: 13
            }
            Item {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                visible: !state.closed

                Rectangle {
                    id: field
                    anchors.left: parent.left
                    anchors.right: sendSlot.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    height: 42
                    radius: 21
                    color: "transparent"
                    border.width: reply.activeFocus ? 1.5 : 1
                    border.color: reply.activeFocus ? Theme.primary : Theme.withAlpha(Theme.outline, 0.5)

                    TextInput {
                        id: reply
                        objectName: "replyInput"
                        anchors.fill: parent
                        leftPadding: 16
                        rightPadding: 16
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: 15
                        color: Theme.onSurface
                        selectionColor: Theme.withAlpha(Theme.primary, 0.35)
                        selectByMouse: true
                        clip: true
                        text: state.replyText
                        EnterKey.type: Qt.EnterKeySend
                        onTextEdited: state.replyText = text
                        onAccepted: state.send()

                        Text {
                            anchors.fill: parent
                            leftPadding: reply.leftPadding
                            verticalAlignment: Text.AlignVCenter
                            text: qsTr("ticket.reply")
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 15
                            elide: Text.ElideRight
                            visible: reply.text.length === 0 && reply.preeditText.length === 0
                        }
                    }
                }
                Item {
                    id: sendSlot
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 44

                    IconButton {
                        anchors.fill: parent
                        visible: !state.sending
                        icon: "send"
                        color: Theme.primary
                        action: () => state.send()
                    }
                    ActivityIndicator {
                        anchors.centerIn: parent
                        visible: state.sending
                        size: 20
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
