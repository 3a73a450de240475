import QtQuick
import Tovra

// Adds or edits one routing rule: match type chips, the values (with the app picker for
// program rules), a comment and the action; delete for an existing rule.
BottomSheetWrapper {
    id: editor

    required property Sheet sheet
    readonly property RoutingRuleForm form: sheet.state as RoutingRuleForm

    useViewInsets: true

    Text {
        width: parent.width
        text: editor.form && !editor.form.isNew ? qsTr("routing.edit_title") : qsTr("routing.add_title")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }

    EditorFieldLabel { text: qsTr("routing.match_type") }
    EditorChips {
        options: editor.form ? editor.form.types : null
        onChosen: value => { if (editor.form) editor.form.chooseType(value); }
    }

    EditorFieldLabel { text: qsTr("routing.value") }
    Item {
        width: parent.width
        height: 48
        IosStyleInput {
            id: valueInput
            objectName: "valueInput"
            anchors.left: parent.left
            anchors.right: picker.visible ? picker.left : parent.right
            anchors.rightMargin: picker.visible ? 8 : 0
            hint: editor.form ? editor.form.valueHint : ""
            enterKeyType: Qt.EnterKeyDone
            Component.onCompleted: if (editor.form) text = editor.form.value
            onTextChanged: if (editor.form) editor.form.value = text
            onSubmitted: if (editor.form) editor.form.save()
        }
        SmallPillButton {
            id: picker
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: editor.form !== null && editor.form.picker !== ""
            height: 40
            filled: false
            text: editor.form && editor.form.picker === "app" ? qsTr("routing.pick_app") : qsTr("routing.pick_process")
            onClicked: if (editor.form) editor.form.pickApps()
        }
        Connections {
            target: editor.form
            function onValueChanged() {
                if (editor.form && valueInput.text !== editor.form.value) valueInput.text = editor.form.value;
            }
        }
    }
    Text {
        width: parent.width
        topPadding: 6
        text: qsTr("routing.value_hint")
        color: Theme.onSurfaceVariant
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }

    EditorFieldLabel { text: qsTr("routing.comment") }
    IosStyleInput {
        width: parent.width
        hint: qsTr("routing.comment_hint")
        enterKeyType: Qt.EnterKeyDone
        Component.onCompleted: if (editor.form) text = editor.form.comment
        onTextChanged: if (editor.form) editor.form.comment = text
    }

    // What the rule does is chosen with the save button: both stay pinned in view however
    // long the values and the labels of the locale make the form.
    actions: [
        Column {
            width: parent.width
            EditorFieldLabel {
                topPadding: 0
                text: qsTr("routing.action")
            }
            EditorSegmentBar {
                objectName: "ruleAction"
                options: editor.form ? editor.form.actions : null
                tints: ({ "direct": Theme.green, "block": Theme.redAccent })
                onChosen: value => { if (editor.form) editor.form.chooseAction(value); }
            }
        },
        Row {
            width: parent.width
            spacing: 10
            AppButton {
                objectName: "deleteRule"
                visible: editor.form !== null && !editor.form.isNew
                width: (parent.width - 10) / 3
                filled: false
                tint: Theme.redAccent
                text: qsTr("routing.delete")
                onClicked: if (editor.form) editor.form.remove()
            }
            AppButton {
                objectName: "saveRule"
                width: editor.form && !editor.form.isNew ? (parent.width - 10) * 2 / 3 : parent.width
                text: qsTr("common.save")
                onClicked: if (editor.form) editor.form.save()
            }
        }
    ]
}
