import QtQuick
import Tovra

// The user's invite codes, each with a copy button.
Column {
    id: rows

    required property InvitePageState page

    spacing: 8

    Repeater {
        model: rows.page.codes
        delegate: Rectangle {
            id: codeRow

            readonly property InviteCodeRows host: parent as InviteCodeRows
            required property string modelData

            width: host ? host.width : 0
            height: 44
            radius: 10
            color: Theme.withAlpha(Theme.primary, 0.06)

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: copy.left
                anchors.verticalCenter: parent.verticalCenter
                text: codeRow.modelData
                textFormat: Text.PlainText
                color: Theme.onSurface
                font.pixelSize: 15
                font.family: Theme.monoFamily
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            IconButton {
                id: copy
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                icon: "content_copy"
                color: Theme.primary
                tooltip: qsTr("invite.copy_code")
                action: () => { if (codeRow.host) codeRow.host.page.copyCode(codeRow.modelData); }
            }
        }
    }
}
