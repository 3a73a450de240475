/*
 * Starts a child process with its standard output and error redirected into two pipes, reads each
 * on its own thread, and waits with a time limit. Run resolves a program name against the test
 * executable's folder and hands over to RunExe, which does the work and fills a RunResult.
 */
#pragma once
// Runs a program beside the test executable and collects its exit code and output.
#include <windows.h>

#include <string>
#include <thread>

namespace testwin {

// exitCode keeps 0xFFFFFFFF when the process could not be started; err then holds a fixed message.
struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Returns no trailing separator: C:\t\a.exe gives C:\t.
inline std::wstring BinDir() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring path(buf, n);
    return path.substr(0, path.find_last_of(L"\\/"));
}

inline std::wstring Quote(const std::wstring& s) { return L"\"" + s + L"\""; }

// True when the process is gone, or ends within `ms`.
inline bool ProcessEnds(DWORD pid, DWORD ms) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    const bool ended = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// Ends when ReadFile fails, which happens once every write handle of the pipe is closed.
inline std::string DrainPipe(HANDLE h) {
    std::string data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    return data;
}

// Declared early for Run; the default timeout may appear only once, so the definition omits it.
inline RunResult RunExe(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs = 20000);

// commandLine is passed as is; the program is looked up beside the test executable.
inline RunResult Run(const std::wstring& program, const std::wstring& args, DWORD timeoutMs = 20000) {
    return RunExe(BinDir() + L"\\" + program, args, timeoutMs);
}

// The same for a program given by its full path.
inline RunResult RunExe(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs) {
    RunResult r;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE outR, outW, errR, errW;
    CreatePipe(&outR, &outW, &sa, 0);
    CreatePipe(&errR, &errW, &sa, 0);
    // Both pipe ends were created inheritable; the read ends are withdrawn so the child receives
    // only the write ends.
    SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outW;
    si.hStdError = errW;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify the command line, so it needs a writable string.
    std::wstring cmd = Quote(exe) + (args.empty() ? L"" : L" " + args);
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(outR);
        CloseHandle(outW);
        CloseHandle(errR);
        CloseHandle(errW);
        r.err = "CreateProcess failed";
        return r;
    }
    // While the parent holds these write ends, the readers never see the end of the pipe and the
    // joins below would hang.
    CloseHandle(outW);
    CloseHandle(errW);
    // Two threads, so a child that fills one pipe is not blocked while the other is being read.
    std::thread outReader([&] { r.out = DrainPipe(outR); });
    std::thread errReader([&] { r.err = DrainPipe(errR); });
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_TIMEOUT) {
        r.timedOut = true;
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    // The readers write into r by reference, so both must finish before it is returned.
    outReader.join();
    errReader.join();
    CloseHandle(outR);
    CloseHandle(errR);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

}  // namespace testwin
