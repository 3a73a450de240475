#pragma once
// Runs at most one core with the service's rights, inside a job that ends it with the service.
#include <windows.h>

#include <string>

namespace ostrel {

struct CoreStateT {
    bool running = false;
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD processId = 0;  // also its process-group id
    DWORD threadId = 0;
    HANDLE job = nullptr;
};

extern CoreStateT CoreState;  // guarded by CoreLock

// Empty when the core runs, else the error text for the client. Takes CoreLock itself.
std::string StartCore(const std::wstring& configPath);
// Caller holds CoreLock. True when nothing ran, it had ended, or it ended within the grace.
bool StopCore();
bool StopProcessGracefully(HANDLE process, DWORD processId, DWORD graceMs);
bool SweepStrayCores(const std::wstring& corePath);
// Whether the path may run as the core: the registered client's own (IsClientsOwnCore);
// a refusal is logged with the paths.
bool IsRegisteredCore(const std::wstring& corePath);
std::string ReadCoreStderrTail();

// Caller holds CoreLock. True while the tracked core runs; a tracked core that has ended is
// released (handles closed, state cleared) without stopping anything.
bool CoreRunningOrRelease();

}  // namespace ostrel
