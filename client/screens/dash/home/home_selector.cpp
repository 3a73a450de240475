// The selector group of the running core: polling after every start, the user's choice of a
// member, latencies, the members groups use, the tray's copy of it all, the node selector.
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_page_state.h"

#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"

using home_flow::detach;

bool HomePageState::isGroupTag(const QString& member) {
    const std::string tag = member.toStdString();
    if (tag == AutoSelectTag) return true;
    for (const auto& group : RegionGroupTable)
        if (tag == group.tag) return true;
    return false;
}

void HomePageState::syncTrayState() {
    detach(TrayService::updateState(m_selectorMembers, m_connected, m_selectedNode, m_systemProxy,
                                    SingboxService::tunEnabled),
           "tray update");
}

// Not built yet: the polling of the selector group after a start.
QCoro::Task<void> HomePageState::fetchSelectorInfo() { co_return; }

// Not built yet: the cached and measured latencies of the members.
QCoro::Task<void> HomePageState::fetchCachedLatencies(QStringList, int) { co_return; }

// Not built yet: the members the groups use.
QCoro::Task<void> HomePageState::fetchGroupNows(int) { co_return; }

// Not built yet: switching the selector to the user's choice.
QCoro::Task<void> HomePageState::onNodeSelected(QString) { co_return; }

// Not built yet: the node selector sheet.
QCoro::Task<void> HomePageState::showNodeSelector() { co_return; }
