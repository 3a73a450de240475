import QtQuick
import Tovra

// What a panel list page shows centred in place of its rows: the failure text with a retry
// button, or the page's empty text.
Column {
    id: block

    required property PanelListState list
    property string emptyText: ""

    spacing: 12
    visible: list.body === PanelListState.ErrorBody || list.body === PanelListState.EmptyBody

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: block.list.body === PanelListState.ErrorBody ? block.list.error : block.emptyText
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
    }
    Pressable {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: block.list.body === PanelListState.ErrorBody
        width: retryText.implicitWidth + 24
        height: 36
        action: () => block.list.load()
        Text {
            id: retryText
            anchors.centerIn: parent
            text: qsTr("common.retry")
            color: Theme.primary
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
