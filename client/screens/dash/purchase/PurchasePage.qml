import QtQuick
import Tovra

// The dashboard's purchase tab: the panel's plans as cards, split into recurring plans and
// traffic packs when the panel sells both, refreshed by pulling the list down.
Rectangle {
    id: page

    color: Theme.background

    PurchasePageState { id: state }

    ActivityIndicator {
        anchors.centerIn: parent
        visible: state.loading
        color: Theme.primary
    }

    PullRefreshFlickable {
        id: list
        anchors.fill: parent
        visible: !state.loading
        refresher: state.refresher

        // The error view: the message, the retry button and the hint that a pull does it too.
        Item {
            visible: state.hasError
            width: list.width
            height: state.hasError ? 340 : 0

            Column {
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 10

                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "error_outline"
                    size: 44
                    color: Theme.error
                }
                Text {
                    objectName: "planError"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: state.error
                    color: Theme.error
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 6 }
                AppButton {
                    objectName: "planRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 220)
                    filled: false
                    icon: "refresh"
                    text: qsTr("common.retry")
                    onClicked: state.fetchPlans()
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("purchase.pull_retry")
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }

        // The list view.
        Column {
            visible: !state.hasError
            x: 16
            width: list.width - 32
            spacing: 0

            Item { width: 1; height: 20 }
            Text {
                width: parent.width
                text: qsTr("purchase.title")
                color: Theme.title
                font.pixelSize: 26
                font.bold: true
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 }
            Text {
                width: parent.width
                text: qsTr("purchase.subtitle")
                color: Theme.onSurfaceVariant
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            PlanFilterSwitch {
                visible: state.hasBothTypes
                width: parent.width
                pageState: state
            }
            Item { width: 1; height: state.hasBothTypes ? 16 : 0 }
            Text {
                visible: state.empty
                width: parent.width
                topPadding: 40
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("purchase.no_plans")
                color: Theme.onSurfaceVariant
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            PlanCardStack {
                width: parent.width
                pageState: state
            }
            Item { width: 1; height: 96 }
        }
    }
}
