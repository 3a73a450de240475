import QtQuick
import Tovra

// One section of the settings page: a small caption above a card whose rows stand one
// under another, neighbouring rows split by a thin line.
Column {
    id: section

    property string caption: ""
    default property alias rows: rowColumn.data

    function markDividers() {
        const shown = rowColumn.visibleChildren;
        for (let i = 0; i < shown.length; ++i) {
            if (shown[i].topDivider !== undefined) shown[i].topDivider = i > 0;
        }
    }

    width: parent ? parent.width : 0
    spacing: 8

    Text {
        visible: section.caption !== ""
        leftPadding: 4
        text: section.caption
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    AppCard {
        width: section.width
        Column {
            id: rowColumn
            width: section.width
            onVisibleChildrenChanged: section.markDividers()
            Component.onCompleted: section.markDividers()
        }
    }
}
