#pragma once
// The memory a process holds for itself, and handing back what the allocator keeps unused.
// Linux reads /proc/PID/smaps and trims glibc's heap; Windows reads the process's
// counters and compacts the C runtime's heap. No Qt here: the Windows side is plain Win32.
#include <cstdint>
#include <optional>

namespace process_memory {

struct Usage {
    // What exists for this process alone and is gone with it: the pages it wrote (its heap,
    // stacks, the copies it made of library data, shared memory no other process maps), in
    // memory or swapped out. Pages of files are not in it, whoever maps them and whether or
    // not they are written back yet: they are the file cache's. Linux: the anonymous pages,
    // the resident pages of shared memory it alone maps, and Swap; Windows: the private bytes.
    std::uint64_t privateBytes = 0;
    // Linux only: the resident pages with each shared page divided among its sharers (Pss).
    std::optional<std::uint64_t> proportionalBytes;
};

// Of the process with this id; nothing when it cannot be read.
std::optional<Usage> usageOf(std::int64_t pid);
std::optional<Usage> usageOfThisProcess();

// The free memory the allocator keeps for later gives its pages back to the system: the
// process's private memory goes down by it.
void releaseFreeHeap();

}  // namespace process_memory
