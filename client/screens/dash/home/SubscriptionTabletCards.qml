import QtQuick
import Tovra

// The subscription as the tablet layout's right-hand column shows it: the plan, the expiry
// with its day count and the usage ring; or the offer to buy, a retry, a spinner.
Item {
    id: root

    required property HomeSubscribeCard card
    property real layoutScale: 1
    readonly property real s: layoutScale
    readonly property color strong: Theme.title
    readonly property real gap: 8 * s

    function toneColor(tone) {
        switch (tone) {
        case HomeSubscribeCard.ErrorTone: return Theme.error;
        case HomeSubscribeCard.OrangeTone: return Theme.orange;
        case HomeSubscribeCard.GreenTone: return Theme.green;
        default: return Theme.primary;
        }
    }
    // The tone as text on the card: kept where it reads, deepened where it does not.
    function toneText(tone) {
        return Theme.readable(toneColor(tone), Theme.card);
    }

    ActivityIndicator {
        anchors.centerIn: parent
        visible: root.card.cardState === HomeSubscribeCard.LoadingState
        size: 32
        color: Theme.primary
    }

    Pressable {
        anchors.centerIn: parent
        visible: root.card.cardState === HomeSubscribeCard.ErrorState
        width: retryText.implicitWidth
        height: retryText.implicitHeight
        action: () => root.card.refresh()
        Text {
            id: retryText
            text: qsTr("home.load_failed_retry")
            color: Theme.error
            font.pixelSize: 13 * root.s
        }
    }

    // ---- no plan ----
    AppCard {
        anchors.fill: parent
        // Sized by the column it fills, not by its content.
        implicitHeight: 0
        visible: root.card.cardState === HomeSubscribeCard.NoPlanState

        Column {
            x: 20 * root.s
            width: parent.width - 40 * root.s
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                width: 40 * root.s
                height: width
                radius: 10
                color: Theme.withAlpha(Theme.primary, 0.10)
                AppIcon {
                    anchors.centerIn: parent
                    name: "home_rocket"
                    size: 18 * root.s
                    color: Theme.primary
                }
            }
            Item { width: 1; height: 12 * root.s }
            Text {
                width: parent.width
                text: qsTr("home.no_subscription")
                color: root.strong
                font.pixelSize: 15 * root.s
                font.bold: true
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 * root.s }
            Text {
                width: parent.width
                text: qsTr("home.buy_to_start")
                color: Theme.onSurfaceVariant
                font.pixelSize: 11 * root.s
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 * root.s }
            Pressable {
                id: buyNow
                width: parent.width
                height: buyLabel.implicitHeight + 18 * root.s
                action: () => root.card.buy()
                Rectangle {
                    width: buyNow.width
                    height: buyNow.height
                    radius: 10
                    color: Theme.primary
                    Text {
                        id: buyLabel
                        anchors.centerIn: parent
                        text: qsTr("home.buy_now")
                        color: Theme.onPrimary
                        font.pixelSize: 13 * root.s
                        font.bold: true
                    }
                }
            }
            Item { width: 1; height: 8 * root.s }
            Pressable {
                id: purchased
                width: parent.width
                height: purchasedLabel.implicitHeight + 18 * root.s
                enabled: !root.card.checkingPurchase
                action: () => root.card.alreadyPurchased()
                Rectangle {
                    width: purchased.width
                    height: purchased.height
                    radius: 10
                    color: Theme.withAlpha(Theme.primary, root.card.checkingPurchase ? 0.05 : 0.10)
                    Text {
                        id: purchasedLabel
                        anchors.centerIn: parent
                        opacity: root.card.checkingPurchase ? 0 : 1
                        text: qsTr("home.already_purchased")
                        color: Theme.primary
                        font.pixelSize: 13 * root.s
                        font.bold: true
                    }
                    ActivityIndicator {
                        anchors.centerIn: parent
                        visible: root.card.checkingPurchase
                        size: 14 * root.s
                        color: Theme.primary
                    }
                }
            }
        }
    }

    // ---- plan: three cards ----
    Column {
        id: planCards
        anchors.fill: parent
        visible: root.card.cardState === HomeSubscribeCard.PlanState
        spacing: root.gap
        readonly property real unit: Math.max(0, (height - 2 * root.gap) / 4)

        AppCard {
            width: parent.width
            height: planCards.unit

            Item {
                x: 16 * root.s
                width: parent.width - 32 * root.s
                height: parent.height

                Rectangle {
                    id: planTile
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40 * root.s
                    height: width
                    radius: 10
                    color: Theme.withAlpha(Theme.primary, Theme.dark ? 0.15 : 0.08)
                    AppIcon {
                        anchors.centerIn: parent
                        name: "home_premium"
                        size: 20 * root.s
                        color: Theme.primary
                    }
                }
                Column {
                    anchors.left: planTile.right
                    anchors.leftMargin: 12 * root.s
                    anchors.right: planRefresh.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3 * root.s
                    Text {
                        text: qsTr("home.current_plan")
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 11 * root.s
                        font.weight: Font.Medium
                    }
                    Text {
                        width: parent.width
                        text: root.card.planName
                        color: root.strong
                        font.pixelSize: 16 * root.s
                        font.bold: true
                        elide: Text.ElideRight
                    }
                }
                Pressable {
                    id: planRefresh
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16 * root.s
                    height: width
                    action: () => root.card.refresh()
                    AppIcon {
                        id: tabletRefreshIcon
                        name: "home_refresh"
                        size: 16 * root.s
                        color: Theme.outline
                        NumberAnimation on rotation {
                            from: 0
                            to: 360
                            duration: 700
                            loops: Animation.Infinite
                            running: root.card.refreshSpinning
                            onRunningChanged: if (!running) tabletRefreshIcon.rotation = 0
                        }
                    }
                }
            }
        }

        AppCard {
            width: parent.width
            height: planCards.unit

            Item {
                id: expiryRow
                x: 16 * root.s
                width: parent.width - 32 * root.s
                height: parent.height

                Rectangle {
                    id: expiryTile
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40 * root.s
                    height: width
                    radius: 10
                    color: Theme.withAlpha(root.card.expiryWarning ? Theme.error : Theme.primary,
                                           Theme.dark ? 0.15 : 0.08)
                    AppIcon {
                        anchors.centerIn: parent
                        name: "home_clock"
                        size: 20 * root.s
                        color: root.card.expiryWarning ? Theme.error : Theme.primary
                    }
                }
                Column {
                    anchors.left: expiryTile.right
                    anchors.leftMargin: 12 * root.s
                    anchors.right: days.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: qsTr("traffic.expiry")
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 11 * root.s
                        font.weight: Font.Medium
                    }
                    Item { width: 1; height: 3 * root.s }
                    Text {
                        width: parent.width
                        text: root.card.tabletDateText
                        color: root.card.expiryWarning ? Theme.error : root.strong
                        font.pixelSize: 14 * root.s
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Item { width: 1; height: 2 * root.s; visible: root.card.resetLine !== "" }
                    Text {
                        visible: root.card.resetLine !== ""
                        width: parent.width
                        text: root.card.resetLine
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 11 * root.s
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                }
                Column {
                    id: days
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.card.hasDayCount
                    width: visible ? implicitWidth : 0
                    Text {
                        anchors.right: parent.right
                        text: root.card.dayCount
                        color: root.toneText(root.card.dayTone)
                        font.pixelSize: (root.card.dayCount >= 1000 ? 18 : 24) * root.s
                        font.weight: Font.ExtraBold
                    }
                    Text {
                        anchors.right: parent.right
                        text: qsTr("home.days_unit")
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 11 * root.s
                    }
                }
            }
        }

        AppCard {
            id: usageCard
            width: parent.width
            height: planCards.unit * 2

            Item {
                id: usageInner
                x: 16 * root.s
                y: 16 * root.s
                width: parent.width - 32 * root.s
                height: parent.height - 32 * root.s

                Text {
                    id: usageLabel
                    text: qsTr("home.traffic_usage")
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 11 * root.s
                    font.weight: Font.Medium
                }
                Text {
                    anchors.right: parent.right
                    anchors.left: usageLabel.right
                    anchors.leftMargin: 8
                    horizontalAlignment: Text.AlignRight
                    text: root.card.trafficText
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 11 * root.s
                    elide: Text.ElideLeft
                }
                Item {
                    id: ringArea
                    y: usageLabel.height + 8 * root.s
                    width: parent.width
                    height: parent.height - y
                    readonly property real side: root.card.ringSide(width, height)

                    CircularProgressPainter {
                        objectName: "usageRing"
                        anchors.centerIn: parent
                        width: ringArea.side
                        height: ringArea.side
                        progress: root.card.share
                        color: root.toneColor(root.card.usageTone)
                        trackColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                        strokeWidth: 6 * root.s
                    }
                    Column {
                        anchors.centerIn: parent
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.card.percent
                            color: root.toneText(root.card.usageTone)
                            font.pixelSize: Math.max(1, 0.26 * ringArea.side)
                            font.weight: Font.ExtraBold
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "%"
                            color: Theme.onSurfaceVariant
                            font.pixelSize: Math.max(1, 0.13 * ringArea.side)
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
