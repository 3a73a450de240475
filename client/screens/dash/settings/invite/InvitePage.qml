import QtQuick
import Tovra

// Invites and commission: the commission balance with transfer and withdraw, what inviting
// has earned, the invite codes and the commission records.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    InvitePageState {
        id: state
        route: page.route
    }

    PageTopBar {
        id: bar
        title: qsTr("invite.title")
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ActivityIndicator {
            anchors.centerIn: parent
            visible: state.body === InvitePageState.LoadingBody
            color: Theme.primary
        }

        PullRefreshFlickable {
            id: flick
            anchors.fill: parent
            visible: state.body !== InvitePageState.LoadingBody
            refresher: state.refresher

            Item { width: 1; height: 16 }

            Column {
                x: 24
                width: parent.width - 48
                spacing: 12
                visible: state.body === InvitePageState.ErrorBody
                Item { width: 1; height: 120 }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: state.error
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 14
                }
                AppButton {
                    objectName: "inviteRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 220)
                    filled: false
                    icon: "refresh"
                    text: qsTr("common.retry")
                    onClicked: state.load()
                }
            }

            Column {
                x: 16
                width: parent.width - 32
                spacing: 12
                visible: state.body === InvitePageState.ContentBody

                AppCard {
                    width: parent.width
                    padding: 18
                    Column {
                        width: parent.width
                        spacing: 6
                        Text {
                            text: qsTr("invite.commission_balance")
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 13
                        }
                        Text {
                            objectName: "commissionBalance"
                            text: state.balanceText
                            color: Theme.onSurface
                            font.pixelSize: 30
                            font.bold: true
                        }
                        Item { width: 1; height: 6 }
                        Row {
                            width: parent.width
                            spacing: 12
                            AppButton {
                                width: (parent.width - 12) / 2
                                height: 42
                                filled: false
                                text: qsTr("invite.transfer")
                                onClicked: state.showTransferSheet()
                            }
                            AppButton {
                                width: (parent.width - 12) / 2
                                height: 42
                                text: qsTr("invite.withdraw")
                                onClicked: state.showWithdrawSheet()
                            }
                        }
                    }
                }

                Grid {
                    width: parent.width
                    columns: 2
                    spacing: 12
                    InviteStatCell { width: (parent.width - 12) / 2; value: state.totalCommissionText; label: qsTr("invite.total_commission") }
                    InviteStatCell { width: (parent.width - 12) / 2; value: state.confirmingText; label: qsTr("invite.confirming") }
                    InviteStatCell { width: (parent.width - 12) / 2; value: state.invitedText; label: qsTr("invite.invited_users") }
                    InviteStatCell { width: (parent.width - 12) / 2; value: state.rateText; label: qsTr("invite.commission_rate") }
                }

                AppCard {
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 10
                        Item {
                            width: parent.width
                            height: 32
                            Text {
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("invite.invite_code")
                                color: Theme.onSurface
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            Pressable {
                                objectName: "generateCode"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.max(generateText.implicitWidth, 24) + 16
                                height: 32
                                enabled: !state.generating
                                action: () => state.generateCode()
                                Text {
                                    id: generateText
                                    anchors.centerIn: parent
                                    visible: !state.generating
                                    text: qsTr("invite.generate")
                                    color: Theme.primary
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                                ActivityIndicator {
                                    anchors.centerIn: parent
                                    visible: state.generating
                                    size: 18
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            visible: state.codes.length === 0
                            text: qsTr("invite.no_code_hint")
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                        InviteCodeRows {
                            width: parent.width
                            page: state
                        }
                    }
                }

                Text {
                    visible: recordRows.count > 0
                    leftPadding: 4
                    topPadding: 4
                    text: qsTr("invite.commission_detail")
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Repeater {
                    id: recordRows
                    model: state.records
                    delegate: AppCard {
                        id: record
                        required property string timeText
                        required property string amountText
                        width: parent ? parent.width : 0
                        padding: 16
                        Item {
                            width: parent.width
                            height: 22
                            Text {
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: record.timeText
                                color: Theme.onSurfaceVariant
                                font.pixelSize: 13
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: record.amountText
                                color: Theme.readable(Theme.green, Theme.card)
                                font.pixelSize: 15
                                font.bold: true
                            }
                        }
                    }
                }
                Item { width: 1; height: 24 }
            }
        }
    }
}
