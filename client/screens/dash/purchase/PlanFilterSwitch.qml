import QtQuick
import Tovra

// Recurring plans or traffic packs: two equal segments with a sliding pill under the chosen one.
Rectangle {
    id: bar

    required property PurchasePageState pageState

    height: 40
    radius: 20
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)

    Rectangle {
        x: 3 + bar.pageState.filter * (bar.width - 6) / 2
        y: 3
        width: (bar.width - 6) / 2
        height: bar.height - 6
        radius: height / 2
        color: Theme.primary
        Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    }
    Row {
        anchors.fill: parent
        anchors.margins: 3

        Repeater {
            model: ["purchase.recurring", "purchase.traffic_pack"]
            delegate: Pressable {
                id: segment

                readonly property PlanFilterSwitch host: parent ? parent.parent as PlanFilterSwitch : null
                required property string modelData
                required property int index

                width: host ? (host.width - 6) / 2 : 0
                height: host ? host.height - 6 : 0
                action: () => segment.host.pageState.filter = segment.index

                Text {
                    anchors.centerIn: parent
                    text: qsTr(segment.modelData)
                    color: segment.host && segment.host.pageState.filter === segment.index ? Theme.onPrimary : Theme.onSurfaceVariant
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
