import QtQuick
import Tovra

// The custom routing rules: their list with switches, the editor for one rule, and the
// apply banner while a saved change waits for the running core to restart.
EditorPageFrame {
    id: page

    editor: state
    entryCount: state.rules.count
    title: qsTr("routing.title")
    addText: qsTr("routing.add_title")
    pendingText: qsTr("routing.changed_pending")
    applyText: qsTr("routing.apply")
    hint: qsTr("routing.priority_hint")
    emptyIcon: "fork"
    emptyTitle: qsTr("routing.empty")
    emptyHint: qsTr("routing.empty_hint")
    onAdd: state.showEditor(-1)

    RoutingRulesPageState {
        id: state
        route: page.route
    }

    RoutingRuleList {
        editor: state
    }
}
