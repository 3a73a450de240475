import QtQuick
import Tovra

// The plan cards the page shows now, stacked with a small gap.
Column {
    id: stack

    required property PurchasePageState pageState

    spacing: 12

    Repeater {
        model: stack.pageState.cards
        delegate: PlanCard {
            id: card

            readonly property PlanCardStack host: parent as PlanCardStack
            required property int index

            width: host ? host.width : 0
            onBuy: card.host.pageState.buy(card.index)
        }
    }
}
