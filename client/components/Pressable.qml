import QtQuick

// A tap target that shrinks to 96.5 % of its size while pressed (80 ms down, 120 ms back).
// It reacts only while enabled and given an action; otherwise it is inert, with the arrow
// cursor.
Item {
    id: pressable

    default property alias content: holder.data
    // The function a tap runs; none makes the element inert.
    property var action: null
    readonly property bool active: enabled && typeof action === "function"
    property real pressValue: 0

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    function run(f) { f(); }
    function press() {
        up.stop();
        down.duration = 80 * (1 - pressValue);
        down.start();
    }
    function release() {
        down.stop();
        up.duration = 120 * pressValue;
        up.start();
    }

    onActiveChanged: if (!active && pressValue > 0) release()

    Item {
        id: holder
        anchors.fill: parent
        transformOrigin: Item.Center
        scale: 1 - 0.035 * pressable.pressValue
    }

    NumberAnimation { id: down; target: pressable; property: "pressValue"; to: 1 }
    NumberAnimation { id: up; target: pressable; property: "pressValue"; to: 0 }

    MouseArea {
        anchors.fill: parent
        enabled: pressable.active
        cursorShape: pressable.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: pressable.press()
        onReleased: pressable.release()
        onCanceled: pressable.release()
        onClicked: pressable.run(pressable.action)
    }
}
