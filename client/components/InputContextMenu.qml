import QtQuick
import QtQuick.Controls.Basic
import Tovra

// The text field's right-click menu (cut, copy, paste, select all); a hidden password is
// never cut or copied. The input makes it by its address on first use and asks for it through
// menuRequested, so the controls module comes into the process only then.
Menu {
    id: menu
    objectName: "inputMenu"

    required property IosStyleInput input
    required property TextInput field

    readonly property bool hasSelection: menu.field.selectedText.length > 0
    readonly property bool hidden: menu.field.echoMode !== TextInput.Normal

    onClosed: menu.field.persistentSelection = false

    Connections {
        target: menu.input
        function onMenuRequested(x: real, y: real) { menu.popup(menu.field, x, y); }
    }
    padding: 4

    background: Rectangle {
        implicitWidth: 160
        color: Theme.card
        radius: 8
        border.width: 0.5
        border.color: Theme.cardBorder
    }
    delegate: MenuItem {
        id: item
        implicitHeight: 34
        contentItem: Text {
            leftPadding: 8
            text: item.text
            color: Theme.onSurface
            opacity: item.enabled ? 1 : 0.4
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: item.highlighted ? Theme.withAlpha(Theme.primary, 0.15) : "transparent"
            radius: 6
        }
    }

    Action {
        objectName: "cutAction"
        text: qsTr("input.cut")
        enabled: menu.hasSelection && !menu.hidden && !menu.field.readOnly
        onTriggered: menu.field.cut()
    }
    Action {
        objectName: "copyAction"
        text: qsTr("input.copy")
        enabled: menu.hasSelection && !menu.hidden
        onTriggered: menu.field.copy()
    }
    Action {
        objectName: "pasteAction"
        text: qsTr("input.paste")
        enabled: menu.field.canPaste
        onTriggered: menu.field.paste()
    }
    Action {
        objectName: "selectAllAction"
        text: qsTr("input.select_all")
        enabled: menu.field.text.length > 0
        onTriggered: menu.field.selectAll()
    }
}
