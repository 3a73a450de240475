import QtQuick
import Tovra

// What a panel list page shows centred in place of its rows: the failure text with a retry
// button (a desktop mouse cannot pull the list down), or the empty state the list editors
// have too: a faded icon, a line, a hint and the button to the page's next step.
Column {
    id: block

    required property PanelListState list
    property string emptyIcon: ""
    property string emptyText: ""
    property string emptyHint: ""
    // The empty state's button; none without a text.
    property string emptyActionText: ""

    signal emptyAction()

    readonly property bool failed: list.body === PanelListState.ErrorBody

    spacing: 0
    visible: failed || list.body === PanelListState.EmptyBody

    AppIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: block.failed ? "error_outline" : block.emptyIcon
        visible: block.failed || block.emptyIcon !== ""
        size: block.failed ? 44 : 64
        color: block.failed ? Theme.error : Theme.withAlpha(Theme.onSurfaceVariant, 0.35)
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "listBlockText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: block.failed ? block.list.error : block.emptyText
        color: block.failed ? Theme.onSurfaceVariant : Theme.onSurface
        font.pixelSize: block.failed ? 14 : 16
        font.weight: block.failed ? Font.Normal : Font.DemiBold
    }
    Item { width: 1; height: 8; visible: hint.visible }
    Text {
        id: hint
        visible: !block.failed && block.emptyHint !== ""
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: block.emptyHint
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 24; visible: retry.visible || action.visible }
    AppButton {
        id: retry
        objectName: "listRetry"
        visible: block.failed
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 220)
        filled: false
        icon: "refresh"
        text: qsTr("common.retry")
        onClicked: block.list.load()
    }
    AppButton {
        id: action
        objectName: "emptyAction"
        visible: !block.failed && block.emptyActionText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 220)
        text: block.emptyActionText
        onClicked: block.emptyAction()
    }
}
