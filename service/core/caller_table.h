#pragma once
// Who owns each caller's end of its loopback connection, read from the TCP table. One thread
// reads it (the caller check's own); every caller waiting at the time shares each read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

namespace ostrel {

// Caller port to owning process.
using CallerOwners = std::unordered_map<uint16_t, uint32_t>;

// Reading the table costs time in proportion to the connections alive (under Wine, seconds
// while a crowd holds connections), and it fails now and then while connections come and go:
// - A read begun before a caller's connection was accepted is never used for it: the port may
//   have belonged to another process then.
// - A read without the caller's owner is not the last word when it is the first good read
//   after the accept: a table can lag behind a connection it already carries, so the second
//   one decides.
// - A failed read tells nothing about anybody and leaves the table held before it.
class CallerTable {
public:
    // One whole read of the table; nullopt when it could not be read.
    using Source = std::function<std::optional<CallerOwners>()>;

    explicit CallerTable(Source source);

    // Taken right after a connection was accepted, on any thread.
    uint64_t Mark() const;

    // Reads the table now; false when the read failed. Only one thread reads.
    bool Read();

    // The owner of `peerPort` as the reads so far tell it to a caller accepted at `mark`: its
    // process, 0 when two good reads begun after the mark found none, nullopt while a later
    // read is needed. On the reading thread.
    std::optional<uint32_t> Known(uint16_t peerPort, uint64_t mark) const;

    // Reads begun after `mark`, good or failed.
    uint64_t ReadsSince(uint64_t mark) const;

private:
    const Source m_source;
    std::atomic<uint64_t> m_started{0};  // reads begun
    uint64_t m_held = 0;                 // the good read whose table is held; 0: none
    uint64_t m_heldBefore = 0;           // the good read before it; 0: none
    CallerOwners m_owners;
};

}  // namespace ostrel
