#include "platform/process_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace process_memory {

std::optional<Usage> usageOf(std::int64_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return std::nullopt;
    std::uint64_t privateDirtyKb = 0;
    std::uint64_t anonymousKb = 0;
    std::uint64_t swapKb = 0;
    std::optional<std::uint64_t> pssKb;
    bool any = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "Private_Dirty: %llu kB", &kb) == 1) {
            privateDirtyKb = kb;
            any = true;
        } else if (std::sscanf(line, "Anonymous: %llu kB", &kb) == 1) {
            anonymousKb = kb;
        } else if (std::sscanf(line, "Swap: %llu kB", &kb) == 1) {
            swapKb = kb;
        } else if (std::sscanf(line, "Pss: %llu kB", &kb) == 1) {
            pssKb = kb;
        }
    }
    std::fclose(file);
    if (!any) return std::nullopt;
    Usage usage;
    // The anonymous pages this process alone maps are in Private_Dirty already; the larger of
    // the two also takes in those that are clean (read back from swap) or still shared with a
    // child after a fork, without counting a page twice.
    usage.privateBytes = (std::max(privateDirtyKb, anonymousKb) + swapKb) * 1024;
    if (pssKb) usage.proportionalBytes = *pssKb * 1024;
    return usage;
}

std::optional<Usage> usageOfThisProcess() { return usageOf(::getpid()); }

void releaseFreeHeap() {
#if defined(__GLIBC__)
    // Also the free pages inside the heap, not only those at its top.
    ::malloc_trim(0);
#endif
}

}  // namespace process_memory
