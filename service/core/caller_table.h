#pragma once
// Who owns each caller's end of its loopback connection, read from the TCP table and shared
// by every caller that may use the same read.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace ostrel {

// Caller port to owning process.
using CallerOwners = std::unordered_map<uint16_t, uint32_t>;

// Reading the table costs time in proportion to the connections alive, and it fails now and
// then while connections come and go, so:
// - One read runs at a time, and every caller accepted before it began uses it; a read per
//   caller made each check slower the more callers came at once.
// - A read begun before a caller's connection was accepted is never used for it: the port may
//   have belonged to another process then.
// - A read without the caller's owner is not the last word when it is the first read after
//   the accept: the second one is looked at before the caller is refused.
// - A failed read tells nothing about anybody. Callers waiting on it share the next read
//   rather than each starting their own, until their own deadline.
class CallerTable {
public:
    using Clock = std::chrono::steady_clock;
    // One whole read of the table; nullopt when it could not be read.
    using Source = std::function<std::optional<CallerOwners>()>;

    explicit CallerTable(Source source);

    // Taken right after the connection was accepted.
    uint64_t Mark() const;

    // The process owning `peerPort` in a read begun after `mark`: 0 when no owner is named for
    // it by the latest read once two reads have begun after `mark`, nullopt when no answer
    // came by `deadline`. A read already running when the deadline passes is still waited for
    // by the caller that runs it.
    std::optional<uint32_t> Owner(uint16_t peerPort, uint64_t mark, Clock::time_point deadline);

    // Callers waiting for a read that another caller runs. Lets a test hold a read until the
    // callers it means to share it have queued behind it.
    size_t Waiting() const;

private:
    const Source m_source;
    mutable std::mutex m_lock;
    std::condition_variable m_readDone;
    uint64_t m_started = 0;  // reads begun
    uint64_t m_held = 0;     // the read whose table is held; 0: none
    bool m_reading = false;
    size_t m_waiting = 0;
    CallerOwners m_owners;
};

}  // namespace ostrel
