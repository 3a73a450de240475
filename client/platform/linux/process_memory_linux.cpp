#include "platform/process_memory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace process_memory {

namespace {

// Memory that no file stands behind, mapped by name: a memfd, POSIX or System V shared
// memory, a shared anonymous mapping.
bool isSharedMemory(std::string_view name) {
    for (std::string_view prefix : {"/memfd:", "/dev/shm/", "/SYSV", "/dev/zero", "[anon_shmem"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// The path column of a mapping's header line ("start-end perms offset dev inode [path]"),
// or nothing for a field line ("Name: value"), which starts with a capital.
std::optional<std::string_view> mappingName(const char* line) {
    if (!((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'))) return std::nullopt;
    std::string_view rest(line);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    for (int column = 0; column < 5; ++column) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) return std::string_view();
        rest.remove_prefix(space);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    return rest;
}

}  // namespace

std::optional<Usage> usageOf(std::int64_t pid) {
    // Per mapping, not the rollup: a page of a file this process wrote and the system has not
    // written back yet is dirty, and the rollup counts it as this process's own while it is
    // the file cache's, clean again after the write-back (a program freshly installed or
    // built has all its code that way for minutes).
    const std::string path = "/proc/" + std::to_string(pid) + "/smaps";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return std::nullopt;
    std::uint64_t privateKb = 0;
    std::uint64_t pssKb = 0;
    bool any = false;
    bool sharedMemory = false;
    std::uint64_t residentPrivateKb = 0;
    std::uint64_t anonymousKb = 0;
    const auto closeMapping = [&] {
        // Pages of shared memory only this process maps are its own as well; those it
        // copied on write are among the anonymous ones already.
        if (sharedMemory && residentPrivateKb > anonymousKb) privateKb += residentPrivateKb - anonymousKb;
        sharedMemory = false;
        residentPrivateKb = 0;
        anonymousKb = 0;
    };
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        if (const auto name = mappingName(line)) {
            closeMapping();
            sharedMemory = isSharedMemory(*name);
            any = true;
            continue;
        }
        unsigned long long kb = 0;
        if (std::sscanf(line, "Anonymous: %llu kB", &kb) == 1) {
            // Written by this process (or copied from a file on write), in memory.
            anonymousKb = kb;
            privateKb += kb;
        } else if (std::sscanf(line, "Swap: %llu kB", &kb) == 1) {
            privateKb += kb;
        } else if (std::sscanf(line, "Private_Clean: %llu kB", &kb) == 1 ||
                   std::sscanf(line, "Private_Dirty: %llu kB", &kb) == 1) {
            residentPrivateKb += kb;
        } else if (std::sscanf(line, "Pss: %llu kB", &kb) == 1) {
            pssKb += kb;
        }
    }
    closeMapping();
    std::fclose(file);
    if (!any) return std::nullopt;
    Usage usage;
    usage.privateBytes = privateKb * 1024;
    usage.proportionalBytes = pssKb * 1024;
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
