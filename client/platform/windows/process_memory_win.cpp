/*
 * Reads how much private memory a process holds, by pid or for this process, and asks the C
 * runtime to shrink its heap; a process that cannot be opened or read gives nullopt.
 */
#include "platform/process_memory.h"

#include <windows.h>

#include <malloc.h>
#include <psapi.h>

namespace process_memory {

std::optional<Usage> usageOf(std::int64_t pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return std::nullopt;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // cb and the size argument both give the extended struct's size, which is what gets
    // PrivateUsage filled in.
    counters.cb = sizeof counters;
    const BOOL read =
        ::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    ::CloseHandle(process);
    if (!read) return std::nullopt;
    Usage usage;
    usage.privateBytes = counters.PrivateUsage;
    return usage;
}

std::optional<Usage> usageOfThisProcess() { return usageOf(::GetCurrentProcessId()); }

void releaseFreeHeap() {
    // The C runtime's heap gives its free blocks back to the system.
    ::_heapmin();
}

}  // namespace process_memory
