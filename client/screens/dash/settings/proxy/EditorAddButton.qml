import QtQuick
import Tovra

// The add action of an editor page's top bar, with its tooltip.
Pressable {
    id: add

    property string tip: ""
    readonly property bool pointedAt: hover.hovered
    // Made by its address when first pointed at: the controls module it is built from would
    // otherwise cost several MB at every start.
    property QtObject tipPopup: null

    width: 44
    height: 44

    onPointedAtChanged: {
        if (add.pointedAt && add.tip !== "" && !add.tipPopup)
            add.tipPopup = Qt.createComponent("EditorAddTip.qml").createObject(add, { button: add });
    }

    AppIcon {
        anchors.centerIn: parent
        name: "add"
        size: 24
        color: Theme.onSurface
    }
    HoverHandler { id: hover }
}
