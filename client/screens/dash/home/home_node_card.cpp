#include "screens/dash/home/home_node_card.h"

#include "screens/dash/home/home_page_state.h"
#include "services/i18n.h"

void HomeNodeCardState::setHome(HomePageState* home) {
    if (home == m_home) return;
    disconnect(m_link);
    m_home = home;
    if (home) m_link = connect(home, &HomePageState::changed, this, &HomeNodeCardState::changed);
    emit changed();
}

bool HomeNodeCardState::fetching() const {
    return m_home && m_home->connected() && m_home->selector()->selectorMembers().isEmpty() &&
           m_home->selector()->selectorPolling();
}

bool HomeNodeCardState::retryable() const { return m_home && m_home->canRetryConnect(); }

bool HomeNodeCardState::ready() const { return m_home && m_home->connected() && !fetching(); }

QString HomeNodeCardState::groupMember() const {
    if (!ready()) return {};
    const QString selected = m_home->selector()->selectedNodeText();
    const QString now = m_home->selector()->groupNowOf(selected);
    return now != selected ? now : QString();
}

QString HomeNodeCardState::label() const {
    if (m_home && !m_home->connected() && m_home->hasEngineFailure())
        return i18n::tr(QStringLiteral("home.connect_failed"));
    const QString group = groupMember();
    return group.isEmpty() ? i18n::tr(QStringLiteral("home.node_line")) : m_home->selector()->selectedNodeText();
}

QString HomeNodeCardState::mainText() const {
    if (!m_home) return {};
    if (m_home->hasSubscribe() && !m_home->hasPlan()) return i18n::tr(QStringLiteral("home.no_subscription"));
    if (!m_home->connected()) {
        // "Preparing" only while a start runs; otherwise why no core runs.
        if (m_home->loading()) return i18n::tr(QStringLiteral("home.starting"));
        if (m_home->starting()) return i18n::tr(QStringLiteral("home.preparing"));
        if (m_home->hasEngineFailure()) return m_home->engineFailureText();
        if (m_home->hasPlan() && m_home->nodes().empty()) return i18n::tr(QStringLiteral("home.no_nodes"));
        return i18n::tr(QStringLiteral("home.not_connected"));
    }
    if (fetching()) return i18n::tr(QStringLiteral("home.fetching_nodes"));
    const QString group = groupMember();
    if (!group.isEmpty()) return group;
    const QString selected = m_home->selector()->selectedNodeText();
    return selected.isEmpty() ? i18n::tr(QStringLiteral("home.auto_select")) : selected;
}

int HomeNodeCardState::latency() const {
    if (!ready()) return -1;
    const QString group = groupMember();
    return m_home->selector()->latencyOf(group.isEmpty() ? m_home->selector()->selectedNodeText() : group);
}
