import QtQuick
import Tovra

// Adds or edits one chain proxy: name, type, server and port, optional credentials and the
// detour it is reached through; delete for an existing entry. Only the save button saves.
BottomSheetWrapper {
    id: editor

    required property Sheet sheet
    readonly property ChainProxyForm form: sheet.state as ChainProxyForm

    useViewInsets: true

    Text {
        width: parent.width
        text: editor.form && !editor.form.isNew ? qsTr("chain.edit_title") : qsTr("chain.add_title")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }

    EditorFieldLabel { text: qsTr("chain.name") }
    IosStyleInput {
        objectName: "nameInput"
        width: parent.width
        hint: qsTr("chain.name_hint")
        enterKeyType: Qt.EnterKeyNext
        Component.onCompleted: if (editor.form) text = editor.form.name
        onTextChanged: if (editor.form) editor.form.name = text
    }

    EditorFieldLabel { text: qsTr("chain.type") }
    EditorSegmentBar {
        options: editor.form ? editor.form.types : null
        onChosen: value => { if (editor.form) editor.form.chooseType(value); }
    }

    Row {
        width: parent.width
        spacing: 10
        Column {
            width: (parent.width - 10) * 3 / 5
            EditorFieldLabel { text: qsTr("chain.server") }
            IosStyleInput {
                objectName: "serverInput"
                width: parent.width
                hint: qsTr("chain.server_hint")
                enterKeyType: Qt.EnterKeyNext
                Component.onCompleted: if (editor.form) text = editor.form.server
                onTextChanged: if (editor.form) editor.form.server = text
            }
        }
        Column {
            width: (parent.width - 10) * 2 / 5
            EditorFieldLabel { text: qsTr("chain.port") }
            IosStyleInput {
                objectName: "portInput"
                width: parent.width
                hint: "1080"
                enterKeyType: Qt.EnterKeyNext
                inputMethodHints: Qt.ImhDigitsOnly
                Component.onCompleted: if (editor.form) text = editor.form.port
                onTextChanged: if (editor.form) editor.form.port = text
            }
        }
    }

    EditorFieldLabel { text: qsTr("chain.username") }
    IosStyleInput {
        objectName: "usernameInput"
        width: parent.width
        hint: qsTr("chain.optional")
        enterKeyType: Qt.EnterKeyNext
        Component.onCompleted: if (editor.form) text = editor.form.username
        onTextChanged: if (editor.form) editor.form.username = text
    }

    EditorFieldLabel { text: qsTr("chain.password") }
    IosStyleInput {
        objectName: "passwordInput"
        width: parent.width
        hint: qsTr("chain.optional")
        obscure: true
        Component.onCompleted: if (editor.form) text = editor.form.password
        onTextChanged: if (editor.form) editor.form.password = text
    }

    EditorFieldLabel { text: qsTr("chain.detour") }
    Pressable {
        id: detourBox
        objectName: "detourBox"
        width: parent.width
        height: 48
        action: () => {
            detourBox.forceActiveFocus();
            if (editor.form) editor.form.pickDetour();
        }
        Rectangle {
            width: detourBox.width
            height: detourBox.height
            radius: 10
            color: Theme.inputFill
            AppIcon {
                id: treeIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "account_tree"
                size: 18
                color: Theme.primary
            }
            NodeNameText {
                anchors.left: treeIcon.right
                anchors.leftMargin: 10
                anchors.right: expand.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                name: editor.form ? editor.form.detour : ""
                color: Theme.onSurface
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            AppIcon {
                id: expand
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: 20
                color: Theme.onSurfaceVariant
            }
        }
    }
    Text {
        width: parent.width
        topPadding: 6
        text: qsTr("chain.detour_hint")
        color: Theme.onSurfaceVariant
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }

    actions: [
        Row {
            width: parent.width
            spacing: 10
            AppButton {
                visible: editor.form !== null && !editor.form.isNew
                width: (parent.width - 10) / 3
                filled: false
                tint: Theme.redAccent
                text: qsTr("chain.delete")
                onClicked: if (editor.form) editor.form.remove()
            }
            AppButton {
                objectName: "saveProxy"
                width: editor.form && !editor.form.isNew ? (parent.width - 10) * 2 / 3 : parent.width
                text: qsTr("common.save")
                onClicked: if (editor.form) editor.form.save()
            }
        }
    ]
}
