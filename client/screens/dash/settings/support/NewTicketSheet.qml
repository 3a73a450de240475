import QtQuick
import Tovra

// A new support ticket: subject and message, then the create button. It rises above an
// on-screen keyboard; its texts end with it.
BottomSheetWrapper {
    id: form

    required property Sheet sheet
    readonly property NewTicketSheetState ticket: sheet.state as NewTicketSheetState

    useViewInsets: true

    Text {
        width: parent.width
        text: qsTr("ticket.create")
        color: Theme.title
        font.pixelSize: 17
        font.bold: true
    }
    Item { width: 1; height: 16 }
    IosStyleInput {
        objectName: "ticketSubject"
        width: parent.width
        hint: qsTr("ticket.subject")
        enterKeyType: Qt.EnterKeyNext
        onTextChanged: if (form.ticket) form.ticket.subject = text
        onSubmitted: message.focusField()
    }
    Item { width: 1; height: 12 }
    TicketMessageInput {
        id: message
        objectName: "ticketMessage"
        width: parent.width
        hint: qsTr("ticket.content")
        maxLines: 4
        onTextChanged: if (form.ticket) form.ticket.message = text
    }
    actions: [
        AppButton {
            objectName: "createTicket"
            width: parent.width
            enabled: form.ticket !== null && !form.ticket.busy
            text: form.ticket && form.ticket.busy ? qsTr("common.loading") : qsTr("ticket.create")
            onClicked: form.ticket.create()
        }
    ]
}
