import QtQuick
import Tovra

// The lines of an order's cost breakdown.
Column {
    id: list

    property CostRowList rows: null

    Repeater {
        model: list.rows
        delegate: PriceRow {
            required property string labelKey
            required property string value
            required property bool highlight
            required property bool bold

            width: parent ? parent.width : 0
            label: qsTr(labelKey)
            amount: value
            isHighlight: highlight
            isBold: bold
        }
    }
}
