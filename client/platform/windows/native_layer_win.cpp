/*
 * Runs the core as a child process, sorts its processes from those of other programs, and reads or
 * writes the registry for login start and installed applications. A start makes the pipe, creates
 * the process suspended, starts the reader thread, places the process in the job, resumes it, and
 * watches it briefly before the exit report is registered. A stop goes the other way: the exit
 * report is withdrawn first, then the process is ended and its handle closed, and the output is
 * detached last. The process functions work on one snapshot of the process table, and the registry
 * functions keep no state between calls.
 */
#include "platform/windows/native_layer_win.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <set>
#include <thread>

namespace win_native {

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The system allocates the message buffer, so it is given back with LocalFree. A code without a
// message text gives its number instead, for example "error 5". System messages end in a line
// break, which is cut so that the text can follow a colon in a longer message.
std::wstring lastErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

// Quoting of one argument as CommandLineToArgvW reads it back.
std::wstring quoteArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    // Backslashes are counted and written late because their meaning depends on what follows.
    // Before an ordinary character they stay as they are; before a quote they are doubled and one
    // more escapes the quote, so one backslash and a quote become three backslashes and a quote.
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The child shares our console so that a break reaches it; a GUI client has none, so it
// gets a hidden one.
void ensureConsole() {
    // Once a console exists, later starts find its window here and return, so at most one is
    // allocated for the client's lifetime.
    if (GetConsoleWindow() != nullptr) return;
    if (AllocConsole()) {
        if (HWND window = GetConsoleWindow()) ShowWindow(window, SW_HIDE);
    }
}

// Gives an empty string for a missing value, one that is not text, or a failed read, so callers
// cannot tell these apart.
std::wstring readString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return {};
    // The size is in bytes and a registry string need not end in a null, so one extra character is
    // reserved. "app" stored with its terminator takes 8 bytes, gets room for 5 characters, and is
    // then cut to 3 at the first null.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// A missing value, another type and a value too large for a DWORD all read as 0, the same as a
// stored 0.
DWORD readDword(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return 0;
    }
    return value;
}

std::wstring trim(std::wstring text) {
    const auto notSpace = [](wchar_t c) { return c != L' ' && c != L'\t'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // The reverse search finds the last character to keep, and base() points just past it. Text of
    // blanks only is already empty here, and the erase does nothing.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

// "C:\Program Files\App\app.exe,0" or a quoted path: the file name of the program.
std::wstring programName(std::wstring icon) {
    icon = trim(icon);
    if (!icon.empty() && icon.front() == L'"') {
        const size_t end = icon.find(L'"', 1);
        icon = icon.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    } else if (const size_t comma = icon.rfind(L','); comma != std::wstring::npos) {
        icon = icon.substr(0, comma);
    }
    const size_t slash = icon.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? icon : icon.substr(slash + 1);
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
    return lower.size() > 4 && lower.ends_with(L".exe") ? name : std::wstring();
}

std::wstring lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), ::towlower);
    return text;
}

// Letters and digits only, lower case: "Suite Pro" and "suite-pro.exe" both read "suitepro".
std::wstring bareName(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (std::iswalnum(c)) out += wchar_t(std::towlower(c));
    return out;
}

// The program an install folder holds: its only program other than an uninstaller, or the
// one named like the entry. Nothing when the folder is missing or the choice is not clear.
std::wstring programInFolder(std::wstring folder, const std::wstring& displayName, const std::wstring& keyName) {
    folder = trim(folder);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
        folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) return {};
    wchar_t expanded[MAX_PATH];
    const DWORD n = ExpandEnvironmentStringsW(folder.c_str(), expanded, MAX_PATH);
    // The returned count includes the terminator. A result longer than MAX_PATH does not fit, and
    // the folder then keeps its unexpanded text.
    if (n > 0 && n <= MAX_PATH) folder = expanded;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((folder + L"\\*.exe").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return {};
    std::vector<std::wstring> programs;
    do {
        // In this do-while loop a continue goes on to FindNextFileW in the condition, so a skipped
        // file still moves the search forward.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring name = found.cFileName;
        const std::wstring lower = lowered(name);
        if (!lower.ends_with(L".exe")) continue;  // "*.exe" also finds "x.exe1" by its short name
        if (lower.starts_with(L"unins") || lower.find(L"uninstall") != std::wstring::npos) continue;
        programs.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    if (programs.size() == 1) return programs.front();
    // With several programs the display name is tried before the registry key's name. "Suite Pro"
    // picks suite-pro.exe out of suite-pro.exe and helper.exe, since both names reduce to
    // "suitepro". A name without letters or digits reduces to nothing and is passed over.
    for (const std::wstring& entryName : {displayName, keyName}) {
        const std::wstring wanted = bareName(entryName);
        if (wanted.empty()) continue;
        for (const std::wstring& program : programs)
            if (bareName(program.substr(0, program.size() - 4)) == wanted) return program;
    }
    return {};
}

// Adds the usable entries of one registry view to apps. The caller passes the same seen set to
// each call, so a program name found earlier keeps its first entry.
void collectApps(HKEY root, REGSAM view, std::vector<InstalledApp>& apps, std::set<std::wstring>& seen) {
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        wchar_t subName[256];
        // The call overwrites this length with that of the name it found, so it has to be set to
        // the full buffer size again for each key.
        DWORD subLength = 256;
        if (RegEnumKeyExW(uninstall, index, subName, &subLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY entry = nullptr;
        if (RegOpenKeyExW(uninstall, subName, 0, KEY_READ | view, &entry) != ERROR_SUCCESS) continue;
        const std::wstring displayName = trim(readString(entry, L"DisplayName"));
        const bool system = readDword(entry, L"SystemComponent") == 1;
        // A process rule matches a program's file name: an entry that names no program (its key
        // is often a product code) could never be matched, so it is left out.
        std::wstring id = programName(readString(entry, L"DisplayIcon"));
        if (id.empty()) id = programInFolder(readString(entry, L"InstallLocation"), displayName, subName);
        RegCloseKey(entry);
        // The insert into seen comes last on purpose: an entry dropped for a missing name or as a
        // system component must not take the identifier from a later, usable one.
        if (id.empty() || displayName.empty() || system || !seen.insert(id).second) continue;
        apps.push_back({id, displayName, {}});
    }
    RegCloseKey(uninstall);
}

}  // namespace

// What the reader thread shares with its CoreProcess: the sink, and whether anybody still
// listens. The thread owns the read end and ends when the core's side closes.
struct CoreProcess::Output {
    std::mutex lock;
    OutputSink sink;
    bool listening = true;
    // Set once the pipe has closed and everything in it was handed on.
    HANDLE drained = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Output() {
        if (drained) CloseHandle(drained);
    }
};

void CoreProcess::detachOutput() {
    if (!m_output) return;
    // The core has ended: what it wrote last is still on its way. A process it started may
    // hold the pipe open longer; that is not waited for.
    if (m_output->drained) WaitForSingleObject(m_output->drained, 1000);
    {
        // The reader calls the sink while holding this lock, so once the flag is cleared here no
        // call is running and none will follow. For the same reason the sink must not call stop():
        // it would block on the lock its own thread holds.
        const std::lock_guard<std::mutex> hold(m_output->lock);
        m_output->listening = false;
    }
    m_output.reset();
}

CoreProcess::CoreProcess() {
    m_job = CreateJobObjectW(nullptr, nullptr);
    if (m_job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // With this limit the system ends the processes in the job when the last handle to it
        // closes, which also covers a client that crashes.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
}

CoreProcess::~CoreProcess() {
    // The exit report uses this object and its process handle, so it is withdrawn before either
    // goes away. Unlike stop(), the destructor sends no break and terminates at once. The job is
    // closed last, which ends whatever the core had started and left running.
    unwatch();
    if (m_process) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 3000);
        CloseHandle(m_process);
    }
    detachOutput();
    if (m_job) CloseHandle(m_job);
}

namespace {

// The errors CreateProcess gives for a path that names no file.
bool namesNoFile(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE;
}

}  // namespace

bool CoreProcess::start(const std::wstring& binary, const std::wstring& config, StartError* error, DWORD watchMs) {
    // Fills the error only when the caller gave one, and returns false so that each failing path
    // can return it directly.
    const auto fail = [error](StartFailure kind, std::wstring text, DWORD exitCode = 0) {
        if (error) *error = {kind, std::move(text), exitCode};
        return false;
    };
    if (m_process) stop();
    ensureConsole();
    std::wstring commandLine = quoteArgument(binary) + L" run -c " + quoteArgument(config);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Its output goes into a pipe for the sink, never onto the console it shares with us.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (m_sink) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            // Only the write end is for the child. If it inherited the read end too, the pipe
            // would keep a reader after ours had closed.
            SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = writeEnd;
            startup.hStdError = writeEnd;
        }
    }
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so nothing it spawns escapes the job either.
    const BOOL created = CreateProcessW(binary.c_str(), commandLine.data(), nullptr, nullptr, writeEnd ? TRUE : FALSE,
                                        CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                                        nullptr, nullptr, &startup, &info);
    // Taken before the handles are closed, because a later call may overwrite the last error.
    const DWORD createError = GetLastError();
    // Our copy of the write end has to go now. While it stayed open the pipe would still have a
    // writer, and the reader thread would wait on after the core had ended.
    if (writeEnd) CloseHandle(writeEnd);
    if (!created) {
        if (readEnd) CloseHandle(readEnd);
        return fail(namesNoFile(createError) ? StartFailure::ProgramMissing : StartFailure::Refused,
                    L"cannot start the core: " + lastErrorText(createError));
    }
    if (readEnd) {
        auto output = std::make_shared<Output>();
        output->sink = m_sink;
        m_output = output;
        // The thread captures the shared output and the read end, not this object, so it may be
        // detached. It signals drained as its last step, which tells detachOutput() that each
        // piece, and the empty one at the end, has been dealt with.
        std::thread([output, readEnd] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                const std::lock_guard<std::mutex> hold(output->lock);
                if (output->listening) output->sink(std::string_view(buffer, got));
            }
            {
                const std::lock_guard<std::mutex> hold(output->lock);
                if (output->listening) output->sink(std::string_view());
            }
            CloseHandle(readEnd);
            if (output->drained) SetEvent(output->drained);
        }).detach();
    }
    // The process is still suspended here, so on failure it is terminated before it has run any
    // code of its own.
    if (m_job && !AssignProcessToJobObject(m_job, info.hProcess)) {
        const DWORD code = GetLastError();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        detachOutput();
        return fail(StartFailure::Refused, L"cannot place the core in its job: " + lastErrorText(code));
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    // Watched before the exit report is set up: an end within the watch is the start's to
    // tell, not news of a core that ran.
    if (WaitForSingleObject(info.hProcess, watchMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        detachOutput();
        return fail(StartFailure::EarlyExit,
                    L"the core ended right after its start (exit code " + std::to_wstring(code) + L")", code);
    }
    // Set only once the start has succeeded, so each failure above leaves the object without a
    // process, and it can be started again.
    m_process = info.hProcess;
    m_pid = info.dwProcessId;
    if (m_onExit) {
        RegisterWaitForSingleObject(&m_wait, m_process, &CoreProcess::onProcessEnded, this, INFINITE,
                                    WT_EXECUTEONLYONCE);
    }
    return true;
}

// Only reports the end. The handle and process id stay in place until stop(), the next start() or
// the destructor, so processId() still names the ended core while isRunning() is false.
void CALLBACK CoreProcess::onProcessEnded(void* context, BOOLEAN) {
    auto* self = static_cast<CoreProcess*>(context);
    DWORD code = 0;
    GetExitCodeProcess(self->m_process, &code);
    self->m_onExit(self->m_pid, code);
}

// Must run before m_process is closed, since the report reads the exit code through it. The exit
// handler must not call stop() or start() on this object: the wait here would then wait for the
// very callback it runs in.
void CoreProcess::unwatch() {
    // Waits for a report already under way, so none arrives for a core after its stop.
    if (m_wait) UnregisterWaitEx(m_wait, INVALID_HANDLE_VALUE);
    m_wait = nullptr;
}

// A core that had already ended counts as graceful. Otherwise the waits add up: with the default
// grace, a core that ignores the break can take 5 seconds, up to 5 more after termination, and 1
// for its output.
bool CoreProcess::stop(DWORD graceMs) {
    if (!m_process) {
        detachOutput();
        return true;
    }
    unwatch();
    bool graceful = true;
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        // The break goes to the core's own process group only. Where it cannot be delivered
        // (Wine has no console to carry it) the core is terminated at once.
        const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, m_pid) != 0;
        if (!sent || WaitForSingleObject(m_process, graceMs) == WAIT_TIMEOUT) {
            graceful = false;
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 5000);
        }
    }
    CloseHandle(m_process);
    m_process = nullptr;
    m_pid = 0;
    detachOutput();
    return graceful;
}

namespace {

std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

std::wstring withoutTrailingSeparators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Makes paths comparable as text: "C:/Data/Core/" becomes "c:\data\core". Nothing is looked up on
// disk, so a short name or a ".." part stays as it is.
std::wstring normalizedPath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return lower(withoutTrailingSeparators(std::move(path)));
}

std::wstring imagePath(HANDLE process) {
    wchar_t buffer[32768];
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (!QueryFullProcessImageNameW(process, 0, buffer, &size)) return {};
    return std::wstring(buffer, size);
}

using QueryInformation = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryInformation queryInformation() {
    static const auto query = reinterpret_cast<QueryInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return query;
}

// The command line as the process was given it: the information class that Windows 8.1
// and later answer, else read from the process's own parameter block (Wine answers only
// that way).
std::wstring commandLineOf(HANDLE process) {
    const QueryInformation query = queryInformation();
    if (!query) return {};
    constexpr ULONG kProcessCommandLineInformation = 60;
    ULONG size = 0;
    // The first call has no buffer and only asks for the size needed. A negative status means
    // failure, so the second call's result counts from 0 upwards.
    query(process, kProcessCommandLineInformation, nullptr, 0, &size);
    if (size >= sizeof(UNICODE_STRING)) {
        std::vector<unsigned char> buffer(size);
        if (query(process, kProcessCommandLineInformation, buffer.data(), size, &size) >= 0) {
            const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            // Length is in bytes and leaves out any terminator, so 40 bytes give 20 characters.
            if (text->Buffer) return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
        }
    }
    // The addresses found on this way belong to the other process, so each step is copied over:
    // its PEB, then the parameters that points to, then the text. This needs a handle with
    // PROCESS_VM_READ; with less, the result is empty.
    PROCESS_BASIC_INFORMATION basic{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0 || !basic.PebBaseAddress) return {};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) || !peb.ProcessParameters ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr) ||
        !parameters.CommandLine.Buffer) {
        return {};
    }
    std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, text.data(), parameters.CommandLine.Length, nullptr))
        return {};
    return text;
}

template <typename Visit>
void forEachProcess(Visit visit) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) visit(entry);
    CloseHandle(snapshot);
}

}  // namespace

std::vector<ProcessEntry> processesByImage(const std::vector<std::wstring>& images) {
    std::set<std::wstring> wanted;
    for (const auto& image : images) wanted.insert(lower(image));
    std::vector<ProcessEntry> found;
    forEachProcess([&](const PROCESSENTRY32W& entry) {
        if (!wanted.count(lower(entry.szExeFile))) return;
        ProcessEntry process;
        process.pid = entry.th32ProcessID;
        process.parentPid = entry.th32ParentProcessID;
        process.image = entry.szExeFile;
        // The wider access is tried first because reading the parameter block needs it. Where it
        // is refused, the limited handle can still give the path and often the command line. If
        // both fail, the process is listed all the same with these fields empty.
        if (HANDLE handle =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID)) {
            process.path = imagePath(handle);
            process.commandLine = commandLineOf(handle);
            CloseHandle(handle);
        } else if (HANDLE limited = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            process.path = imagePath(limited);
            process.commandLine = commandLineOf(limited);
            CloseHandle(limited);
        }
        found.push_back(std::move(process));
    });
    return found;
}

std::vector<std::wstring> runningImageNames() {
    std::vector<std::wstring> names;
    std::set<std::wstring> seen;
    forEachProcess([&](const PROCESSENTRY32W& entry) {
        // Number 0 is the system's idle entry, not a program.
        if (entry.th32ProcessID != 0 && seen.insert(entry.szExeFile).second) names.emplace_back(entry.szExeFile);
    });
    return names;
}

const std::vector<std::wstring>& coreImageNames() {
    static const std::vector<std::wstring> names = {L"core.exe", L"sing-box.exe"};
    return names;
}

namespace {

// Joins the two halves into one number that can be compared: high 1 and low 5 give 4294967301. 0
// means the time could not be read.
ULONGLONG createdAt(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Windows keeps a parent's number after it ends and may give it to a new process: only a
// parent that runs the client and began before the core started it.
bool startedByAnotherClient(const ProcessEntry& process, const std::wstring& clientPath) {
    if (clientPath.empty() || process.parentPid == 0 || process.parentPid == GetCurrentProcessId()) return false;
    HANDLE parent = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.parentPid);
    if (!parent) return false;
    const bool client = normalizedPath(imagePath(parent)) == normalizedPath(clientPath);
    const ULONGLONG parentCreated = createdAt(parent);
    CloseHandle(parent);
    if (!client || parentCreated == 0) return false;
    HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.pid);
    if (!child) return false;
    const ULONGLONG childCreated = createdAt(child);
    CloseHandle(child);
    // A parent created at 900 cannot have started a child created at 500: its number was reused,
    // and the answer is false.
    return childCreated != 0 && parentCreated <= childCreated;
}

}  // namespace

bool isOwnCore(const ProcessEntry& process, const CoreOwnership& ownership) {
    if (process.pid == GetCurrentProcessId()) return false;
    // Asked before the paths, because two running clients can use the same core program and data
    // folder, and a path match alone would claim the other one's core.
    if (startedByAnotherClient(process, ownership.clientPath)) return false;
    const std::wstring path = normalizedPath(process.path);
    if (!path.empty()) {
        if (!ownership.corePath.empty() && path == normalizedPath(ownership.corePath)) return true;
        if (!ownership.daemonCorePath.empty() && path == normalizedPath(ownership.daemonCorePath)) return true;
    }
    const std::wstring folder = normalizedPath(ownership.dataFolder);
    if (folder.empty()) return false;
    // The folder with its separator, so that a sibling sharing its name as a prefix
    // ("tovra2" beside "tovra") is not ours.
    if (!path.empty() && path.rfind(folder + L"\\", 0) == 0) return true;
    std::wstring commandLine = lower(process.commandLine);
    std::replace(commandLine.begin(), commandLine.end(), L'/', L'\\');
    // Catches a core whose program lies elsewhere but whose configuration is ours: with the data
    // folder C:\Data\App, the argument C:/Data/App/config.json matches once slashes and case are
    // evened out.
    return commandLine.find(folder + L"\\") != std::wstring::npos;
}

EndResult endProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED) return EndResult::AccessDenied;
        // OpenProcess reports an id that no process has as an invalid parameter, so this code
        // means the process is already gone.
        return code == ERROR_INVALID_PARAMETER ? EndResult::Gone : EndResult::Failed;
    }
    EndResult result = EndResult::Ended;
    // A process object outlives its process while somebody holds a handle to it, so a successful
    // open does not prove that it still runs.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        result = EndResult::Gone;
    } else if (!TerminateProcess(process, 1)) {
        result = GetLastError() == ERROR_ACCESS_DENIED ? EndResult::AccessDenied : EndResult::Failed;
        // Termination is also refused for a process that is just ending by itself, so its state is
        // looked at once more before the error counts.
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) result = EndResult::Gone;
    } else {
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
    return result;
}

bool CoreProcess::isRunning() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

std::wstring autostartCommand(const std::wstring& executable) { return quoteArgument(executable) + L" --autostart"; }

// Only the value's presence counts, not its content: an entry holding another path also reads as
// enabled.
bool getLaunchAtLogin(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    const bool present = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

bool setLaunchAtLogin(const std::wstring& name, bool enabled, const std::wstring& executable, std::wstring* error) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        if (error) *error = lastErrorText(static_cast<DWORD>(status));
        return false;
    }
    if (enabled) {
        const std::wstring command = autostartCommand(executable);
        // The size is in bytes and includes the terminator: a command of 30 characters is written
        // as 62 bytes.
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, name.c_str());
        // Removing a value that is not there already has the wanted outcome, so switching off
        // twice succeeds.
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && error) *error = lastErrorText(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

// The order of the calls decides which entry wins for a repeated program name: the machine's
// 64-bit view, then its 32-bit view, then the user's.
std::vector<InstalledApp> installedApps(HKEY userRoot) {
    std::vector<InstalledApp> apps;
    std::set<std::wstring> seen;
    collectApps(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, apps, seen);
    collectApps(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, apps, seen);
    collectApps(userRoot, 0, apps, seen);
    return apps;
}

// Copies and changes nothing. The open asks for execute access and shares reading only, so it also
// fails while another process has the file open for writing.
bool installBinary(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace win_native
