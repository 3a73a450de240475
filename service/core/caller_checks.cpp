/*
 * Holds the requests whose caller is not yet known and, on each call of Next, takes out those the
 * table can now decide or whose deadline has run out. Next never reads the table itself: it asks
 * for a read or names a time to look again, and the owning thread must act on that and call Next
 * anew.
 */
#include "core/caller_checks.h"

#include <algorithm>

namespace ostrel {

void CallerChecks::Add(const Request& request) { m_waiting.push_back(request); }

std::vector<uint64_t> CallerChecks::TakeAll() {
    std::vector<uint64_t> ids;
    ids.reserve(m_waiting.size());
    for (const Request& r : m_waiting) ids.push_back(r.id);
    m_waiting.clear();
    return ids;
}

CallerChecks::Step CallerChecks::Next(const CallerTable& table, Clock::time_point now) {
    Step step;
    std::vector<Settled> refused;
    std::optional<Clock::time_point> due;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // An owner of 0 is still a value here, so a caller for whom the table names no process is
        // settled too.
        std::optional<uint32_t> owner = table.Known(it->peerPort, it->mark);
        // Past its deadline it waits for no further read, once one begun after its accept
        // has had its say.
        const bool settled = owner || (now >= it->deadline && table.ReadsSince(it->mark) > 0);
        if (settled) {
            (it->rightToken ? step.settled : refused).push_back(Settled{it->id, owner, it->rightToken});
            it = m_waiting.erase(it);
            continue;
        }
        // A refused request that arrived at 0 ms asks for its own read at 1000 ms, or at 600 ms if
        // its deadline is then.
        const Clock::time_point readAt =
            it->rightToken ? now : std::min(it->arrived + std::chrono::milliseconds(kRefusedBatchMs), it->deadline);
        due = due ? std::min(*due, readAt) : readAt;
        ++it;
    }
    step.settled.insert(step.settled.end(), refused.begin(), refused.end());
    if (due) {
        if (*due <= now) step.readNow = true;
        else step.wakeAt = *due;
    }
    return step;
}

}  // namespace ostrel
