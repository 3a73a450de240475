import QtQuick
import Tovra

// The rules of the routing page, one row each with a divider between rows: the type's icon,
// the comment (or the value in a monospaced face) with the action's tag, the type below, and
// the switch. A tap on the text opens the rule's editor.
Column {
    id: list

    property RoutingRulesPageState editor: null
    readonly property string plainFamily: plainFace.font.family

    function actionColor(outbound: string): color {
        if (outbound === "direct") return Theme.green;
        if (outbound === "block") return Theme.redAccent;
        return Theme.primary;
    }

    width: parent ? parent.width : 0

    // The face of plain titles (comments).
    TextMetrics { id: plainFace }

    Repeater {
        model: list.editor ? list.editor.rules : null
        delegate: Item {
            id: row
            readonly property RoutingRuleList host: parent as RoutingRuleList
            required property int index
            required property string title
            required property bool monospace
            required property string typeLabel
            required property string typeIcon
            required property string outbound
            required property string actionLabel
            required property bool ruleEnabled
            readonly property color tint: host ? host.actionColor(outbound) : Theme.primary

            width: host ? host.width : 0
            height: 64

            AdvancedDivider {
                visible: row.index > 0
                indent: 52
            }
            Pressable {
                id: body
                anchors.left: parent.left
                anchors.right: toggle.left
                anchors.rightMargin: 8
                height: parent.height
                action: () => { if (row.host && row.host.editor) row.host.editor.showEditor(row.index); }

                Item {
                    width: body.width
                    height: body.height
                    opacity: row.ruleEnabled ? 1 : 0.45

                    AppIcon {
                        id: icon
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.typeIcon
                        size: 22
                        color: Theme.primary
                    }
                    Column {
                        anchors.left: icon.right
                        anchors.leftMargin: 14
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Row {
                            width: parent.width
                            spacing: 8
                            Text {
                                id: titleText
                                width: Math.min(implicitWidth, parent.width - tag.width - 8)
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.title
                                color: Theme.onSurface
                                font.pixelSize: 14
                                font.family: row.monospace ? Theme.monoFamily : (row.host ? row.host.plainFamily : "")
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Rectangle {
                                id: tag
                                anchors.verticalCenter: parent.verticalCenter
                                width: tagText.implicitWidth + 12
                                height: 20
                                radius: 6
                                color: Theme.withAlpha(row.tint, 0.14)
                                Text {
                                    id: tagText
                                    anchors.centerIn: parent
                                    text: row.actionLabel
                                    color: Theme.readable(row.tint, tag.color)
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            text: row.typeLabel
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
            OnOffSwitch {
                id: toggle
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                checked: row.ruleEnabled
                onToggled: value => { if (row.host && row.host.editor) row.host.editor.toggle(row.index, value); }
            }
        }
    }
}
