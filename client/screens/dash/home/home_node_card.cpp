/*
 * Derives the node card's texts, latency and retry flag from the home state's connection at each
 * read, keeping no copy of them. While the core runs, fetching(), unreadable() and ready() exclude
 * one another, and groupMember() answers only in the last. A change of the home state is passed on
 * as this object's own changed().
 */
#include "screens/dash/home/home_node_card.h"

#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"
#include "services/i18n.h"

void HomeNodeCardState::setHome(HomePageState* home) {
    if (home == m_home) return;
    // The old link goes first, or a home state no longer shown would still signal changes here.
    disconnect(m_link);
    m_home = home;
    if (home) m_link = connect(home, &HomePageState::changed, this, &HomeNodeCardState::changed);
    emit changed();
}

const Connection* HomeNodeCardState::connection() const { return m_home ? &m_home->connection() : nullptr; }

bool HomeNodeCardState::fetching() const {
    const Connection* c = connection();
    return c && c->connected() && c->selectorMembers().isEmpty() && c->selectorPolling();
}

bool HomeNodeCardState::unreadable() const {
    const Connection* c = connection();
    return c && c->connected() && c->selectorMembers().isEmpty() && !c->selectorPolling() && c->selectorFailed();
}

bool HomeNodeCardState::retryable() const {
    const Connection* c = connection();
    return c && (c->canRetryConnect() || unreadable());
}

bool HomeNodeCardState::ready() const {
    const Connection* c = connection();
    return c && c->connected() && !fetching() && !unreadable();
}

// Empty unless the selected outbound is currently using another member. With "Auto" selected and
// "Tokyo" in use, label() gives "Auto", mainText() "Tokyo" and latency() that of "Tokyo".
QString HomeNodeCardState::groupMember() const {
    if (!ready()) return {};
    const QString selected = connection()->selectedNodeText();
    const QString now = connection()->groupNowOf(selected);
    return now != selected ? now : QString();
}

QString HomeNodeCardState::label() const {
    const Connection* c = connection();
    if (c && !c->connected() && c->hasEngineFailure()) return i18n::tr(QStringLiteral("home.connect_failed"));
    const QString group = groupMember();
    return group.isEmpty() ? i18n::tr(QStringLiteral("home.node_line")) : c->selectedNodeText();
}

QString HomeNodeCardState::mainText() const {
    const Connection* c = connection();
    if (!c) return {};
    // Asked before the core's state, so a missing plan is shown even while a core runs.
    if (c->hasSubscribe() && !c->hasPlan()) return i18n::tr(QStringLiteral("home.no_subscription"));
    if (!c->connected()) {
        // "Preparing" only while a start runs; otherwise why no core runs.
        if (c->loading()) return i18n::tr(QStringLiteral("home.starting"));
        if (c->starting()) return i18n::tr(QStringLiteral("home.preparing"));
        // Reached only when nothing is loading or starting, so an old failure does not hide a new
        // attempt.
        if (c->hasEngineFailure()) return c->engineFailureText();
        if (c->hasPlan() && c->nodes().empty()) return i18n::tr(QStringLiteral("home.no_nodes"));
        return i18n::tr(QStringLiteral("home.not_connected"));
    }
    if (fetching()) return i18n::tr(QStringLiteral("home.fetching_nodes"));
    if (unreadable()) return i18n::tr(QStringLiteral("home.nodes_unreadable"));
    const QString group = groupMember();
    if (!group.isEmpty()) return group;
    const QString selected = c->selectedNodeText();
    return selected.isEmpty() ? i18n::tr(QStringLiteral("home.auto_select")) : selected;
}

int HomeNodeCardState::latency() const {
    if (!ready()) return -1;
    const QString group = groupMember();
    const Connection* c = connection();
    // Measures the outbound that mainText() shows: the member in use rather than its group.
    return c->latencyOf(group.isEmpty() ? c->selectedNodeText() : group);
}
