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
    return m_home && m_home->connected() && m_home->selectorMembers().isEmpty();
}

bool HomeNodeCardState::ready() const { return m_home && m_home->connected() && !fetching(); }

QString HomeNodeCardState::groupMember() const {
    if (!ready()) return {};
    const QString selected = m_home->selectedNodeText();
    const QString now = m_home->groupNowOf(selected);
    return now != selected ? now : QString();
}

QString HomeNodeCardState::label() const {
    const QString group = groupMember();
    return group.isEmpty() ? i18n::tr(QStringLiteral("home.node_line"))
                           : m_home->selectedNodeText();
}

QString HomeNodeCardState::mainText() const {
    if (!m_home) return {};
    if (m_home->hasSubscribe() && !m_home->hasPlan())
        return i18n::tr(QStringLiteral("home.no_subscription"));
    if (!m_home->connected())
        return i18n::tr(m_home->loading() ? QStringLiteral("home.starting")
                                          : QStringLiteral("home.preparing"));
    if (fetching()) return i18n::tr(QStringLiteral("home.fetching_nodes"));
    const QString group = groupMember();
    if (!group.isEmpty()) return group;
    const QString selected = m_home->selectedNodeText();
    return selected.isEmpty() ? i18n::tr(QStringLiteral("home.auto_select")) : selected;
}

int HomeNodeCardState::latency() const {
    if (!ready()) return -1;
    const QString group = groupMember();
    return m_home->latencyOf(group.isEmpty() ? m_home->selectedNodeText() : group);
}
