import QtQuick
import QtQuick.Window
import Tovra

// The node selector: every member of the core's selector group in the core's order with its
// latency, the chosen one marked, a speed test of all rows. A tap on a row closes the sheet
// with that member; the home screen then switches the core to it.
Item {
    id: selector

    required property Sheet sheet
    readonly property NodeSelectorState nodes: sheet.state as NodeSelectorState
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 647) * 0.65
    readonly property real headerHeight: 20 + 52 + 1

    implicitHeight: Math.min(maxHeight, headerHeight + 6 + list.contentHeight + 12)

    Rectangle {
        id: handle
        y: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 4
        radius: 2
        color: Theme.sheetHandle
    }

    Item {
        id: header
        y: 20
        width: parent.width
        height: 52

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("home.select_node")
                color: Theme.title
                font.pixelSize: 17
                font.bold: true
            }
            Rectangle {
                objectName: "nodeCountBadge"
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 14
                height: 20
                radius: 10
                color: Theme.withAlpha(Theme.primary, 0.12)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: selector.nodes ? selector.nodes.count : 0
                    color: Theme.primary
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }

        Item {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(testButton.width, 36)
            height: 36

            Pressable {
                id: testButton
                objectName: "speedTestButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: testRow.implicitWidth + 16
                height: 36
                opacity: selector.nodes && selector.nodes.testing ? 0 : 1
                visible: opacity > 0
                action: selector.nodes && !selector.nodes.testing ? () => selector.nodes.speedTest() : null
                Behavior on opacity { NumberAnimation { duration: 200 } }

                Row {
                    id: testRow
                    x: 8
                    height: 36
                    spacing: 4
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bolt"
                        size: 18
                        color: Theme.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("home.speed_test")
                        color: Theme.primary
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
            }
            ActivityIndicator {
                anchors.centerIn: parent
                size: 20
                opacity: selector.nodes && selector.nodes.testing ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.withAlpha(Theme.outline, 0.2)
    }

    ListView {
        id: list
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        topMargin: 6
        bottomMargin: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: selector.nodes

        delegate: Pressable {
            id: row
            readonly property NodeSelectorSheet host: ListView.view ? ListView.view.parent as NodeSelectorSheet : null
            required property string name
            required property int latency
            required property string groupNow
            required property bool chosen

            width: ListView.view ? ListView.view.width : 0
            height: 22 + Math.max(20, names.implicitHeight)
            action: () => row.host.sheet.close(row.name)

            Item {
                width: row.width
                height: row.height

                Rectangle {
                    id: marker
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 10
                    // An empty ring 1.5 wide: a disc of the outline colour under one of the sheet's.
                    color: row.chosen ? "transparent" : Theme.withAlpha(Theme.outline, 0.6)
                    Rectangle {
                        anchors.centerIn: parent
                        visible: !row.chosen
                        width: 17
                        height: 17
                        radius: 8.5
                        color: Theme.sheet
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: row.chosen
                        name: "check_circle"
                        size: 20
                        color: Theme.primary
                    }
                }
                Column {
                    id: names
                    anchors.left: marker.right
                    anchors.leftMargin: 12
                    anchors.right: bars.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter

                    NodeNameText {
                        width: parent.width
                        name: row.name
                        color: row.chosen ? Theme.primary : Theme.onSurface
                        font.pixelSize: 14
                        font.bold: row.chosen
                        elide: Text.ElideRight
                    }
                    NodeNameText {
                        width: parent.width
                        visible: row.groupNow !== ""
                        name: row.groupNow
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
                SignalBars {
                    id: bars
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    latency: row.latency
                    loading: row.host !== null && row.host.nodes !== null && row.host.nodes.testing
                }
            }
        }
    }

    ScrollShadow {
        anchors.fill: list
        target: list
        color: Theme.sheet
    }
}
