import QtQuick
import Tovra

// The chain proxies, one row each: the name with its type's tag, the detour below, and the
// switch. A tap on the text opens the entry's editor.
Column {
    id: list

    property ChainProxyPageState editor: null

    width: parent ? parent.width : 0

    Repeater {
        model: list.editor ? list.editor.proxies : null
        delegate: Item {
            id: row
            readonly property ChainProxyList host: parent as ChainProxyList
            required property int index
            required property string name
            required property string typeLabel
            required property string via
            required property bool proxyEnabled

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
                    opacity: row.proxyEnabled ? 1 : 0.45

                    AppIcon {
                        id: icon
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "network"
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
                                width: Math.min(implicitWidth, parent.width - tag.width - 8)
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.name
                                color: Theme.onSurface
                                font.pixelSize: 14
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
                                color: Theme.withAlpha(Theme.primary, 0.14)
                                Text {
                                    id: tagText
                                    anchors.centerIn: parent
                                    text: row.typeLabel
                                    color: Theme.primary
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        NodeNameText {
                            width: parent.width
                            name: row.via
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
                checked: row.proxyEnabled
                onToggled: value => { if (row.host && row.host.editor) row.host.editor.toggle(row.index, value); }
            }
        }
    }
}
