import QtQuick
import Tovra

// The client's single-line text field: a rounded filled box without border, a hint while
// empty, and for passwords an eye button that shows or hides the text. Text selection and
// a context menu (cut, copy, paste, select all) as text fields have them; a hidden password
// is never cut or copied.
Rectangle {
    id: input

    property string hint: ""
    // A password field: the text starts hidden and the eye button is shown.
    property bool obscure: false
    // The keyboard action (Qt.EnterKeyNext, Qt.EnterKeyDone, ...). "Next" moves to the next
    // field on Return; the others submit.
    property int enterKeyType: Qt.EnterKeyDefault
    // The keyboard type (Qt.ImhEmailCharactersOnly, Qt.ImhDigitsOnly, ...).
    property int inputMethodHints: Qt.ImhNone
    property alias text: field.text
    // Hidden now; taken from obscure once, then changed only by the eye button.
    property bool obscured: false
    // Marks shown inside the box at its right end, before the eye button (a check once a
    // code is accepted); the text stops short of them.
    property alias trailing: trailingSlot.data

    // The keyboard action was submitted.
    signal submitted(string text)

    function forceActiveFocus() { field.forceActiveFocus(); }
    // The right-click menu, made on its first use.
    property QtObject contextMenu: null
    // Shows the right-click menu at a point of the field. The menu is made by its address the
    // first time: the controls module it is built from would otherwise cost several MB at
    // every start, for a menu most never open.
    function openMenu(x: real, y: real) {
        if (!input.contextMenu)
            input.contextMenu = Qt.createComponent("InputContextMenu.qml").createObject(input, { input: input, field: field });
        input.menuRequested(x, y);
    }

    // For the menu, which opens itself on it.
    signal menuRequested(real x, real y)

    Component.onCompleted: obscured = obscure

    implicitWidth: 200
    implicitHeight: 48
    radius: 10
    color: Theme.inputFill

    TextInput {
        id: field
        objectName: "inputField"
        anchors.left: parent.left
        anchors.right: trailingSlot.left
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 16
        rightPadding: eye.visible ? 0 : trailingSlot.width > 0 ? 8 : 16
        font.pixelSize: 16
        color: Theme.onSurface
        selectionColor: Theme.withAlpha(Theme.primary, 0.35)
        selectedTextColor: Theme.onSurface
        selectByMouse: true
        activeFocusOnTab: true
        clip: true
        echoMode: input.obscured ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        inputMethodHints: input.inputMethodHints | (input.obscured ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
        EnterKey.type: input.enterKeyType
        onAccepted: {
            if (input.enterKeyType === Qt.EnterKeyNext) {
                const next = field.nextItemInFocusChain(true);
                if (next && next !== field) next.forceActiveFocus(Qt.TabFocusReason);
            }
            input.submitted(text);
        }

        Text {
            anchors.fill: parent
            leftPadding: field.leftPadding
            verticalAlignment: Text.AlignVCenter
            text: input.hint
            font.pixelSize: 16
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            visible: field.text.length === 0 && field.preeditText.length === 0
        }

        // Takes the right button only, before the field would move its cursor and drop the
        // selection the menu is about; the left button still reaches the field.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onPressed: (mouse) => {
                field.forceActiveFocus(Qt.MouseFocusReason);
                // The menu takes the focus while it is open; the selection stays for it.
                field.persistentSelection = true;
                input.openMenu(mouse.x, mouse.y);
            }
        }
    }



    Row {
        id: trailingSlot
        anchors.right: eye.visible ? eye.left : parent.right
        anchors.rightMargin: trailingSlot.width > 0 && !eye.visible ? 12 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }

    Pressable {
        id: eye
        objectName: "eyeButton"
        visible: input.obscure
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // Fixed, so the pressable's size never follows its own content.
        implicitWidth: 20 + 28
        implicitHeight: 48
        width: 20 + 28
        action: () => { input.obscured = !input.obscured; }

        AppIcon {
            anchors.centerIn: parent
            name: input.obscured ? "visibility_off" : "visibility"
            size: 20
            color: Theme.onSurfaceVariant
        }
    }
}
