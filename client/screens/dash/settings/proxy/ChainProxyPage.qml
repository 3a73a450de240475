import QtQuick
import Tovra

// The chain proxies: their list with switches, the editor for one entry, and the apply
// banner while a saved change waits for the running core to restart.
EditorPageFrame {
    id: page

    editor: state
    entryCount: state.proxies.count
    title: qsTr("chain.title")
    addText: qsTr("chain.add_title")
    pendingText: qsTr("chain.changed_pending")
    applyText: qsTr("chain.apply")
    hint: qsTr("chain.hint")
    emptyIcon: "network"
    emptyTitle: qsTr("chain.empty")
    emptyHint: qsTr("chain.empty_hint")
    onAdd: state.showEditor(-1)

    ChainProxyPageState {
        id: state
        route: page.route
    }

    ChainProxyList {
        editor: state
    }
}
