#include "core/caller_table.h"

#include <utility>

namespace ostrel {

CallerTable::CallerTable(Source source) : m_source(std::move(source)) {}

uint64_t CallerTable::Mark() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_started;
}

std::optional<uint32_t> CallerTable::Owner(uint16_t peerPort, uint64_t mark, Clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(m_lock);
    const uint64_t accepted = mark;
    for (;;) {
        if (m_held > mark) {
            const auto it = m_owners.find(peerPort);
            const uint32_t owner = it == m_owners.end() ? 0 : it->second;
            if (owner != 0 || m_held > accepted + 1) return owner;
            // A table can lag behind a connection it already carries (Wine's, under load, has
            // shown a caller's row without its owner): the second read after the accept
            // decides. Callers accepted together share that one too.
            mark = accepted + 1;
            continue;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        if (m_reading) {
            // Whatever the running read brings, it ends this wait: either it serves this
            // caller, or it was begun too early (or failed) and the next read is due.
            ++m_waiting;
            m_readDone.wait_until(hold, deadline, [this] { return !m_reading; });
            --m_waiting;
            continue;
        }
        const uint64_t read = ++m_started;
        m_reading = true;
        hold.unlock();
        std::optional<CallerOwners> owners;
        try {
            owners = m_source();
        } catch (...) {
            // Treated as a failed read; the caller running it must not leave the others
            // waiting for a read that never ends.
        }
        hold.lock();
        m_reading = false;
        if (owners) {
            m_owners = std::move(*owners);
            m_held = read;
        }
        m_readDone.notify_all();
    }
}

size_t CallerTable::Waiting() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_waiting;
}

}  // namespace ostrel
