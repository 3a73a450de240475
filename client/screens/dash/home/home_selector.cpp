// The selector group on the home screen: the connection's selection and latencies, and the
// node selector sheet.
#include "screens/dash/home/home_selector.h"

#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/node_selector_state.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

using connection_flow::detach;

// Forwards the home screen's reads to the connection and runs the node selector sheet from the tap
// to the applied choice. The getters read through m_connection on each call, so no copy of the
// selection or latencies is held here. The home state's changed signal is passed on as this
// object's own, which also feeds m_notifier. A tap starts showNodeSelector as a detached coroutine
// that waits for the sheet and hands the chosen member back to the connection.
HomeSelector::HomeSelector(HomePageState* home) : QObject(home), m_connection(home->connection()) {
    connect(home, &HomePageState::changed, this, &HomeSelector::changed);
}

void HomeSelector::nodeCardTapped() { detach(showNodeSelector(), "node selector"); }

bool HomeSelector::hasSelectedNode() const { return m_connection.hasSelectedNode(); }
QString HomeSelector::selectedNodeText() const { return m_connection.selectedNodeText(); }
QStringList HomeSelector::selectorMembers() const { return m_connection.selectorMembers(); }
bool HomeSelector::latencyLoading() const { return m_connection.latencyLoading(); }
bool HomeSelector::selectorPolling() const { return m_connection.selectorPolling(); }
int HomeSelector::latencyOf(const QString& member) const { return m_connection.latencyOf(member); }
QString HomeSelector::groupNowOf(const QString& member) const { return m_connection.groupNowOf(member); }

QCoro::Task<void> HomeSelector::showNodeSelector() {
    if (m_connection.selectorMembers().isEmpty()) co_return;
    // This object may be destroyed while the coroutine waits for the sheet. The guarded pointer
    // then turns null, and the check after the wait keeps m_connection from being reached through
    // a dead object.
    QPointer<HomeSelector> self(this);
    // No parent: the sheet owns its state and deletes it when it goes.
    QPointer<NodeSelectorState> sheetState = new NodeSelectorState(&m_connection, nullptr);
    const Sheet::Kind kind = Sheet::NodeSelector;
    QObject* stateObject = sheetState.data();
    const std::optional<QString> chosen = co_await SheetPresenter::instance().presentFor<QString>(kind, stateObject);
    // Closing comes before the early return, so a state that still exists is closed even when
    // nothing was chosen or this object is gone.
    if (sheetState) sheetState->close();
    if (!self || !chosen) co_return;
    const QString member = *chosen;
    co_await m_connection.onNodeSelected(member);
}
