#include "core/caller_table.h"

#include <utility>

namespace ostrel {

CallerTable::CallerTable(Source source) : m_source(std::move(source)) {}

uint64_t CallerTable::Mark() const { return m_started.load(); }

bool CallerTable::Read() {
    // Counted before the table is looked at: a caller marked from here on is not served by it.
    const uint64_t read = ++m_started;
    std::optional<CallerOwners> owners;
    try {
        owners = m_source();
    } catch (...) {
        // A failed read, as any other.
    }
    if (!owners) return false;
    m_owners = std::move(*owners);
    m_heldBefore = m_held;
    m_held = read;
    return true;
}

std::optional<uint32_t> CallerTable::Known(uint16_t peerPort, uint64_t mark) const {
    if (m_held <= mark) return std::nullopt;
    const auto it = m_owners.find(peerPort);
    const uint32_t owner = it == m_owners.end() ? 0 : it->second;
    if (owner != 0 || m_heldBefore > mark) return owner;
    return std::nullopt;
}

uint64_t CallerTable::ReadsSince(uint64_t mark) const { return m_started.load() - mark; }

}  // namespace ostrel
