/*
 * Presents the selector's members as list rows, answering name, latency, group member and chosen
 * marker from copies taken from the connection at construction. Later selection changes move the
 * marker, while the speed test measures the members first and then reads which member each group
 * uses. Its results go into the local maps, back to the connection and out to the views as
 * dataChanged for the roles concerned. After each wait the test checks that the sheet is open and
 * the connection alive before touching any state.
 */
#include "screens/dash/home/node_selector_state.h"

#include "connection/connection.h"
#include "connection/connection_engine.h"
#include "connection/probes.h"

using namespace std::chrono_literals;

NodeSelectorState::NodeSelectorState(Connection* connection, QObject* parent)
    : QAbstractListModel(parent),
      m_connection(connection),
      m_members(connection->selectorMembers()),
      m_latencies(connection->latencies()),
      m_groupNows(connection->groupNows()),
      m_chosen(connection->selectedNodeText()) {
    // Only the marker follows the connection (a tray choice while the sheet is open).
    connect(connection, &Connection::selectionChanged, this, &NodeSelectorState::refreshChosen);
}

int NodeSelectorState::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant NodeSelectorState::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_members.size()) return {};
    const QString& member = m_members[index.row()];
    switch (role) {
    case NameRole: return member;
    case LatencyRole: return latencyOf(member);
    case GroupNowRole: return groupNowOf(member);
    case ChosenRole: return member == m_chosen;
    default: return {};
    }
}

QHash<int, QByteArray> NodeSelectorState::roleNames() const {
    return {{NameRole, "name"}, {LatencyRole, "latency"}, {GroupNowRole, "groupNow"}, {ChosenRole, "chosen"}};
}

int NodeSelectorState::latencyOf(const QString& member) const {
    const auto it = m_latencies.constFind(member);
    // Two cases give -1: no entry for the member, and an entry without a value, which a probe with
    // no delay leaves. The double dereference goes through the iterator, then the optional.
    return it != m_latencies.constEnd() && it->has_value() ? **it : -1;
}

QString NodeSelectorState::groupNowOf(const QString& member) const {
    const QString now = m_groupNows.value(member);
    return now == member ? QString() : now;
}

void NodeSelectorState::refreshChosen() {
    if (!m_connection) return;
    const QString chosen = m_connection->selectedNodeText();
    if (chosen == m_chosen) return;
    // Both rows are looked up before the marker moves, so the old one is repainted too: from the
    // first to the third member, rows 0 and 2 are. A name outside the list gives -1 and is
    // skipped.
    const int before = int(m_members.indexOf(m_chosen));
    const int after = int(m_members.indexOf(chosen));
    m_chosen = chosen;
    for (const int row : {before, after})
        if (row >= 0) emit dataChanged(index(row), index(row), {ChosenRole});
}

void NodeSelectorState::speedTest() { connection_flow::detach(testAll(), "speed test"); }

QCoro::Task<void> NodeSelectorState::testAll() {
    // Without its home the selector is not shown: nothing to test for.
    if (m_testing || !m_connection) co_return;
    QPointer<NodeSelectorState> self(this);
    m_testing = true;
    emit changed();
    const QStringList members = m_members;
    const std::shared_ptr<connection_engine::Engine> services = m_connection->services();
    const auto stillShown = [self] { return self && self->shown(); };

    const int probeCount = int(members.size());
    const int probeLimit = connection_probes::kMaxInFlight;
    // The probe holds copies of the list and the services, not this object, so a measurement under
    // way survives the sheet's state.
    const connection_probes::Probe<std::optional<int>> probe = [members, services](int i) {
        return services->measureLatency(members[i], std::chrono::milliseconds(5s));
    };
    const connection_probes::OnResult<std::optional<int>> onResult = [self, stillShown, members](
                                                                         int i, std::optional<int> delay) {
        if (!stillShown()) return false;
        self->m_latencies.insert(members[i], delay);
        self->m_connection->setLatencies(self->m_latencies);
        emit self->dataChanged(self->index(i), self->index(i), {LatencyRole});
        return true;
    };
    co_await connection_probes::forEachBounded<std::optional<int>>(probeCount, probeLimit, probe, onResult);
    if (!stillShown()) co_return;

    QStringList groups;
    for (const QString& member : members)
        if (Connection::isGroupTag(member)) groups << member;
    const QHash<QString, QString> inUse = co_await connection_probes::readGroupsInUse(services, groups);
    if (!stillShown()) co_return;
    // Inserting key by key keeps the earlier entry of a group that is missing from the answer.
    for (auto it = inUse.constBegin(); it != inUse.constEnd(); ++it) m_groupNows.insert(it.key(), it.value());
    m_connection->mergeGroupNows(m_groupNows);
    // Cleared after the group reading as well, so a tap between the two phases starts no second
    // test.
    m_testing = false;
    emit changed();
    if (!m_members.isEmpty()) emit dataChanged(index(0), index(int(m_members.size()) - 1), {GroupNowRole});
}
