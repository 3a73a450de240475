import QtQuick
import QtQuick.Controls.Basic
import Tovra

// The tooltip of an editor page's add action. The button makes it by its address when first
// pointed at, so the controls module comes into the process only then.
ToolTip {
    id: tip

    required property EditorAddButton button

    parent: tip.button
    visible: tip.button.pointedAt && tip.button.tip !== ""
    text: tip.button.tip
    delay: 500
}
