#pragma once
// The requests whose caller is still to be checked, and when the TCP table is read for them.
// One thread runs the check: it asks Next what to do, reads the table when told to, and hands
// each settled request on (to a worker, or a refusal it answers itself), so no worker ever
// waits for a read and a crowd of refused callers costs one read per batch.
#include "core/caller_table.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

namespace ostrel {

// A request without the right token is refused whoever sends it; only the words of the refusal
// need its caller. It waits this long for a read before it has one of its own, so a crowd of
// them leaves the table free for the registered client most of the time, whose requests are
// read for at once.
constexpr unsigned kRefusedBatchMs = 1000;

class CallerChecks {
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        uint64_t id = 0;  // the loop's own name for it
        uint16_t peerPort = 0;
        uint64_t mark = 0;  // CallerTable::Mark() at its accept
        bool rightToken = false;
        Clock::time_point arrived;  // when it was whole
        // Past it no read is begun for it any more; a read begun after its accept still
        // decides it, however long that read takes.
        Clock::time_point deadline;
    };

    struct Settled {
        uint64_t id = 0;
        // Its caller's process; 0 when the table names none; nullopt when no read begun
        // after its accept could decide by its deadline.
        std::optional<uint32_t> owner;
        bool rightToken = false;
    };

    struct Step {
        // Right-token requests first, each group in the order the requests came.
        std::vector<Settled> settled;
        bool readNow = false;
        // When to look again if nothing arrives (meaningful when none is settled and no read
        // is due); nullopt: only when something arrives.
        std::optional<Clock::time_point> wakeAt;
    };

    void Add(const Request& request);
    size_t Size() const { return m_waiting.size(); }
    // Every request still waiting, in the order they came; the check is over for them.
    std::vector<uint64_t> TakeAll();

    // What the reads so far settle, and whether to read now.
    Step Next(const CallerTable& table, Clock::time_point now);

private:
    std::list<Request> m_waiting;  // in the order they came
};

}  // namespace ostrel
