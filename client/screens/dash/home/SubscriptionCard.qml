import QtQuick
import Tovra

// The compact subscription card of the portrait and landscape-phone layouts: a spinner, the
// error with a retry, the offer to buy, or the plan with its usage, expiry and offers.
Item {
    id: root

    required property HomeSubscribeCard card
    property real layoutScale: 1
    readonly property real s: layoutScale
    readonly property color strong: Theme.title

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

    implicitHeight: root.card.cardState === HomeSubscribeCard.LoadingState ? loadingCard.height
                    : root.card.cardState === HomeSubscribeCard.ErrorState ? errorCard.height
                    : root.card.cardState === HomeSubscribeCard.NoPlanState ? noPlanCard.height
                    : planCard.height

    // ---- loading ----
    AppCard {
        id: loadingCard
        visible: root.card.cardState === HomeSubscribeCard.LoadingState
        width: root.width
        height: 28 + 40
        ActivityIndicator {
            anchors.centerIn: parent
            size: 28
            color: Theme.primary
        }
    }

    // ---- error ----
    AppCard {
        id: errorCard
        objectName: "subscribeError"
        visible: root.card.cardState === HomeSubscribeCard.ErrorState
        width: root.width
        height: Math.max(errorText.implicitHeight, retry.height) + 28

        AppIcon {
            id: warningIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "home_warning"
            size: 20
            color: Theme.error
        }
        Text {
            id: errorText
            anchors.left: warningIcon.right
            anchors.leftMargin: 10
            anchors.right: retry.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.card.errorText
            color: Theme.error
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Pressable {
            id: retry
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: retryLabel.implicitWidth + 20
            height: retryLabel.implicitHeight + 10
            action: () => root.card.refresh()
            Rectangle {
                width: retry.width
                height: retry.height
                radius: 8
                color: Theme.withAlpha(Theme.error, 0.10)
                Text {
                    id: retryLabel
                    anchors.centerIn: parent
                    text: qsTr("common.retry")
                    color: Theme.error
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    // ---- no plan ----
    AppCard {
        id: noPlanCard
        objectName: "subscribeNoPlan"
        visible: root.card.cardState === HomeSubscribeCard.NoPlanState
        width: root.width
        height: 16 + 38 + 12 + buyNow.height + 14

        Rectangle {
            id: rocketTile
            x: 16
            y: 16
            width: 38
            height: 38
            radius: 10
            color: Theme.withAlpha(Theme.primary, 0.10)
            AppIcon {
                anchors.centerIn: parent
                name: "home_rocket"
                size: 18
                color: Theme.primary
            }
        }
        Column {
            anchors.left: rocketTile.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: rocketTile.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: qsTr("home.no_subscription")
                color: root.strong
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: qsTr("home.buy_to_start")
                color: Theme.onSurfaceVariant
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        Pressable {
            id: buyNow
            objectName: "buyNowButton"
            x: 16
            y: rocketTile.y + rocketTile.height + 12
            width: parent.width - 32 - purchased.width - 10
            height: buyLabel.implicitHeight + 18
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
                    font.pixelSize: 13
                    font.bold: true
                }
            }
        }
        Pressable {
            id: purchased
            objectName: "alreadyPurchasedButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: buyNow.y
            width: purchasedLabel.implicitWidth + 32
            height: buyNow.height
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
                    font.pixelSize: 13
                    font.bold: true
                }
                ActivityIndicator {
                    anchors.centerIn: parent
                    visible: root.card.checkingPurchase
                    size: 14
                    color: Theme.primary
                }
            }
        }
    }

    // ---- plan ----
    AppCard {
        id: planCard
        objectName: "subscribePlan"
        visible: root.card.cardState === HomeSubscribeCard.PlanState
        width: root.width
        height: planColumn.implicitHeight + 28 * root.s

        Column {
            id: planColumn
            x: 14 * root.s
            y: 14 * root.s
            width: parent.width - 28 * root.s

            Item {
                width: parent.width
                height: Math.max(planName.implicitHeight, badge.height)

                Row {
                    anchors.left: parent.left
                    anchors.right: badge.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        id: planName
                        objectName: "planName"
                        width: Math.min(implicitWidth, parent.width - 20)
                        text: root.card.planName
                        color: root.strong
                        font.pixelSize: 14 * root.s
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Pressable {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        action: () => root.card.refresh()
                        AppIcon {
                            id: refreshIcon
                            name: "home_refresh"
                            size: 14
                            color: Theme.outline
                            NumberAnimation on rotation {
                                from: 0
                                to: 360
                                duration: 700
                                loops: Animation.Infinite
                                running: root.card.refreshSpinning
                                onRunningChanged: if (!running) refreshIcon.rotation = 0
                            }
                        }
                    }
                }
                Rectangle {
                    id: badge
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeLabel.implicitWidth + 12
                    height: badgeLabel.implicitHeight + 4
                    radius: 99
                    color: Theme.withAlpha(root.toneColor(root.card.badgeTone), 0.12)
                    Text {
                        id: badgeLabel
                        objectName: "statusBadge"
                        anchors.centerIn: parent
                        text: root.card.badgeText
                        color: Theme.readable(root.toneColor(root.card.badgeTone), badge.color)
                        font.pixelSize: 10 * root.s
                        font.weight: Font.DemiBold
                    }
                }
            }
            Item { width: 1; height: 10 }
            Rectangle {
                width: parent.width
                height: 7 * root.s
                radius: 6
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, root.card.share))
                    height: parent.height
                    radius: 6
                    visible: width > 0
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.withAlpha(root.toneColor(root.card.usageTone), 0.7) }
                        GradientStop { position: 1; color: root.toneColor(root.card.usageTone) }
                    }
                }
            }
            Item { width: 1; height: 8 }
            Item {
                width: parent.width
                height: trafficText.implicitHeight
                AppIcon {
                    id: usageIcon
                    anchors.verticalCenter: parent.verticalCenter
                    name: "home_data_usage"
                    size: 11
                    color: Theme.outline
                }
                Text {
                    id: trafficText
                    anchors.left: usageIcon.right
                    anchors.leftMargin: 3
                    anchors.right: percentText.left
                    anchors.rightMargin: 6
                    text: root.card.trafficText
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 11 * root.s
                    elide: Text.ElideRight
                }
                Text {
                    id: percentText
                    objectName: "percentText"
                    anchors.right: parent.right
                    text: root.card.percent + "%"
                    color: root.toneText(root.card.usageTone)
                    font.pixelSize: 11 * root.s
                    font.bold: true
                }
            }
            Item { width: 1; height: 4 }
            Item {
                width: parent.width
                height: dateText.implicitHeight
                AppIcon {
                    id: clockIcon
                    anchors.verticalCenter: parent.verticalCenter
                    name: "home_clock"
                    size: 11
                    color: Theme.outline
                }
                Text {
                    id: dateText
                    objectName: "dateText"
                    anchors.left: clockIcon.right
                    anchors.leftMargin: 3
                    anchors.right: parent.right
                    text: root.card.dateText
                    color: Theme.outline
                    font.pixelSize: 10 * root.s
                    elide: Text.ElideRight
                }
            }
            Item {
                width: 1
                height: 10 * root.s
                visible: offers.visible
            }
            Row {
                id: offers
                width: parent.width
                visible: root.card.resetShown || root.card.renewShown
                spacing: root.card.resetShown && root.card.renewShown ? 8 * root.s : 0
                readonly property int count: (root.card.resetShown ? 1 : 0) + (root.card.renewShown ? 1 : 0)

                Pressable {
                    id: resetButton
                    objectName: "resetTrafficButton"
                    visible: root.card.resetShown
                    width: (offers.width - offers.spacing) / Math.max(1, offers.count)
                    height: resetLabel.implicitHeight + 14 * root.s
                    action: () => root.card.resetTraffic()
                    Rectangle {
                        id: resetFill
                        width: resetButton.width
                        height: resetButton.height
                        radius: 8
                        color: Theme.withAlpha(Theme.orange, 0.12)
                        Text {
                            id: resetLabel
                            anchors.centerIn: parent
                            text: qsTr("home.reset_traffic")
                            color: Theme.readable(Theme.orange, resetFill.color)
                            font.pixelSize: 12 * root.s
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Pressable {
                    id: renewButton
                    objectName: "renewButton"
                    visible: root.card.renewShown
                    width: (offers.width - offers.spacing) / Math.max(1, offers.count)
                    height: renewLabel.implicitHeight + 14 * root.s
                    action: () => root.card.renew()
                    Rectangle {
                        width: renewButton.width
                        height: renewButton.height
                        radius: 8
                        color: Theme.withAlpha(Theme.primary, 0.12)
                        Text {
                            id: renewLabel
                            anchors.centerIn: parent
                            text: qsTr("home.renew_plan")
                            color: Theme.primary
                            font.pixelSize: 12 * root.s
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }
}
