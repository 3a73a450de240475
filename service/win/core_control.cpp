/*
 * Starts, stops and cleans up after the core process, keeping the one it tracks in CoreState.
 * StartCore checks the core and config paths, then under CoreLock stops the tracked core, sweeps
 * untracked copies of the same executable and launches a new one suspended, to be placed in a job.
 * The new process enters CoreState only if it outlives a short survival wait; otherwise the last
 * line of its log becomes the error text. StopCore and the sweep share one stop routine, which
 * tries Ctrl-Break before it terminates.
 */
#include "win/core_control.h"

#include "core/core_process.h"
#include "core/http_request.h"
#include "win/data_dir.h"
#include "win/service_main.h"
#include "win/service_state.h"

#include <tlhelp32.h>

#include <cstdio>

namespace ostrel {

CoreStateT CoreState;

namespace {

// A core still alive after this long counts as started. StartCore holds CoreLock through the wait,
// so a successful start keeps other holders out for at least 1.2 seconds.
constexpr DWORD kSurvivalMs = 1200;
constexpr DWORD kGraceMs = 8000;
constexpr DWORD kTerminateWaitMs = 3000;

std::wstring ToWide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string ToU16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

bool HasEnded(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// Setting the handle to null makes a second call harmless.
void CloseIf(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

void ClearCoreState() {
    CloseIf(CoreState.process);
    CloseIf(CoreState.thread);
    // Closing the job ends every process still in it.
    CloseIf(CoreState.job);
    // Resets the flag and the ids as well. It has to come after the closes, since overwriting open
    // handles would leak them.
    CoreState = CoreStateT{};
}

// Ordinal comparison, so the result does not depend on the locale. Nothing is normalised: a short
// 8.3 name does not match its long form.
bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// GuiBinary is read from the registry on each call, so a changed registration counts from the next
// start without restarting the service.
bool IsRegisteredCore(const std::wstring& corePath) {
    const std::wstring client = ReadParameter(L"GuiBinary");
    if (IsClientsOwnCore(ToU16(corePath), ToU16(client))) return true;
    LogLine("refusing core %s: not %s inside the folder of the registered client %s", WideToUtf8(corePath).c_str(),
            Utf16ToUtf8(kCoreFileName).c_str(), client.empty() ? "(none)" : WideToUtf8(client).c_str());
    return false;
}

std::string ReadCoreStderrTail() {
    FILE* f = _wfopen(CoreStderrLogPath().c_str(), L"rb");
    if (!f) return {};
    std::string tail;
    if (_fseeki64(f, 0, SEEK_END) == 0) {
        const long long size = _ftelli64(f);
        if (size > 0) {
            // Only the end of the file is read, so the first line of the tail may be cut; the
            // caller gets just the last non-empty one.
            const long long take = size < (long long)kStderrTailBytes ? size : (long long)kStderrTailBytes;
            if (_fseeki64(f, size - take, SEEK_SET) == 0) {
                tail.resize(size_t(take));
                // The second resize drops the bytes that fread did not deliver.
                tail.resize(std::fread(tail.data(), 1, tail.size(), f));
            }
        }
    }
    std::fclose(f);
    return LastNonEmptyLine(tail);
}

bool StopProcessGracefully(HANDLE process, DWORD processId, DWORD graceMs) {
    // Detaching also takes console mode off its window; it comes back below when it can.
    const bool hadConsole = GetConsoleWindow() != nullptr || ConsoleMode;
    // A process can be attached to one console at a time, so its own must go before it can join
    // the target's.
    FreeConsole();
    bool sent = false;
    if (!AttachConsole(processId)) {
        LogLine("ctrl-break to %lu failed (err=%lu), terminating", processId, GetLastError());
    } else {
        SetConsoleCtrlHandler(nullptr, TRUE);
        // The event reaches only processes on the caller's console, hence the attach. The process
        // id serves as the group id because StartCore creates the core with
        // CREATE_NEW_PROCESS_GROUP.
        sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId) != 0;
        // Saved at once, because FreeConsole may overwrite the last error.
        const DWORD err = GetLastError();
        FreeConsole();
        SetConsoleCtrlHandler(nullptr, FALSE);
        if (!sent) LogLine("ctrl-break to %lu failed (err=%lu), terminating", processId, err);
    }
    if (ConsoleMode && hadConsole) ReattachServiceConsole();
    if (sent) {
        if (WaitForSingleObject(process, graceMs) == WAIT_OBJECT_0) {
            LogLine("core %lu exited gracefully", processId);
            return true;
        }
        LogLine("core %lu did not exit in %lums, terminating", processId, graceMs);
    }
    TerminateProcess(process, 0);
    // TerminateProcess returns before the process is gone, so this waits up to 3 seconds more. The
    // result is false even when termination succeeds.
    WaitForSingleObject(process, kTerminateWaitMs);
    return false;
}

bool StopCore() {
    if (!CoreState.running) return true;
    bool graceful = true;
    if (!HasEnded(CoreState.process)) {
        graceful = StopProcessGracefully(CoreState.process, CoreState.processId, kGraceMs);
    }
    // Also done after a forced stop: the state is cleared whichever way the core ended.
    ClearCoreState();
    return graceful;
}

bool CoreRunningOrRelease() {
    if (!CoreState.running) return false;
    if (!HasEnded(CoreState.process)) return true;
    ClearCoreState();
    return false;
}

// False means that at least one stray did not leave by Ctrl-Break. A failed snapshot counts as
// nothing found.
bool SweepStrayCores(const std::wstring& corePath) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return true;
    const std::wstring fileName = ToWide(FileNameOfPath(ToU16(corePath)));
    bool all = true;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        // The snapshot holds only file names, so this is a cheap first filter. The full path is
        // compared below, which leaves a program of the same name in another folder alone.
        if (!SamePathIgnoringCase(pe.szExeFile, fileName)) continue;
        HANDLE h =
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pe.th32ProcessID);
        if (!h) continue;
        wchar_t image[MAX_PATH];
        DWORD len = MAX_PATH;
        if (QueryFullProcessImageNameW(h, 0, image, &len) && SamePathIgnoringCase(std::wstring(image, len), corePath)) {
            LogLine("sweeping stray core pid=%lu", pe.th32ProcessID);
            if (!StopProcessGracefully(h, pe.th32ProcessID, kGraceMs)) all = false;
        }
        CloseHandle(h);
    }
    CloseHandle(snap);
    return all;
}

std::string StartCore(const std::wstring& configPath) {
    const std::wstring core = ReadParameter(L"CoreBinary");
    if (core.empty()) return "service misconfigured: CoreBinary registry value missing";
    // Before the file is even looked at, so the answer tells nothing about the path.
    if (!IsRegisteredCore(core)) return kCoreRefusedText;
    if (GetFileAttributesW(core.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return "core binary not found: " + WideToUtf8(core);
    }
    const DWORD cfgAttr = GetFileAttributesW(configPath.c_str());
    if (cfgAttr == INVALID_FILE_ATTRIBUTES) return "config not found: " + WideToUtf8(configPath);
    if (cfgAttr & FILE_ATTRIBUTE_DIRECTORY) return "config is not a regular file: " + WideToUtf8(configPath);

    // Held until the new core is in CoreState or has failed, so two starts cannot interleave. Each
    // return below has to release it.
    EnterCriticalSection(&CoreLock);
    StopCore();
    // Comes after StopCore, so the tracked core has already had its own stop and the sweep looks
    // for leftovers, such as those of an earlier service process.
    SweepStrayCores(core);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties the log, so a line reported after an early exit comes from this run.
    // Sharing for reading lets the log be opened while the core writes.
    HANDLE log = CreateFileW(CoreStderrLogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    const bool haveLog = log != INVALID_HANDLE_VALUE;

    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (haveLog) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = log;
        si.hStdError = log;
        si.hStdInput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
    }
    // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
    // modified.
    std::wstring cmd = ToWide(CoreCommandLine(ToU16(core), ToU16(configPath)));
    const std::wstring dir = ToWide(CoreWorkingDirectory(ToU16(configPath)));
    PROCESS_INFORMATION pi{};
    // Suspended until it sits in the job, so nothing it starts can escape the job.
    const BOOL created = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, haveLog ? TRUE : FALSE,
                                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr,
                                        dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    const DWORD createErr = GetLastError();
    // The core holds its own inherited copies, so the service's handles are no longer needed,
    // whether or not the creation worked.
    if (haveLog) CloseHandle(log);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!created) {
        LeaveCriticalSection(&CoreLock);
        char text[64];
        std::snprintf(text, sizeof text, "CreateProcess failed (err=%lu)", createErr);
        return text;
    }

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // The limit also covers a service that dies without cleaning up: the system closes its
        // handles, and closing the last one to the job ends the core.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (!AssignProcessToJobObject(job, pi.hProcess)) {
            LogLine("cannot assign core pid=%lu to its job (err=%lu)", pi.dwProcessId, GetLastError());
        }
    } else {
        LogLine("cannot create the core's job (err=%lu)", GetLastError());
    }
    ResumeThread(pi.hThread);

    if (WaitForSingleObject(pi.hProcess, kSurvivalMs) != WAIT_OBJECT_0) {
        // From here CoreState owns the process, thread and job handles, and ClearCoreState closes
        // them.
        CoreState.running = true;
        CoreState.process = pi.hProcess;
        CoreState.thread = pi.hThread;
        CoreState.processId = pi.dwProcessId;
        CoreState.threadId = pi.dwThreadId;
        CoreState.job = job;
        LeaveCriticalSection(&CoreLock);
        LogLine("core started pid=%lu", pi.dwProcessId);
        return {};
    }
    // Read before the lock is released, since another start would empty the log.
    const std::string line = ReadCoreStderrTail();
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (job) CloseHandle(job);
    LeaveCriticalSection(&CoreLock);
    LogLine("core exited early: %s", line.c_str());
    return line.empty() ? "core exited immediately" : line;
}

}  // namespace ostrel
