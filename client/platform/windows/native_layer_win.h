#pragma once
// The native layer's Windows side, plain Win32: the core in a job object that ends with the
// client, stopped by a console break and then terminated; launch at login through the
// current user's Run key; installed applications from the uninstall registry keys.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win_native {

class CoreProcess {
public:
    // The bytes of the core's standard output and error as they arrive, called on a reader
    // thread of its own until the core's end closes them or stop() returns; an empty piece
    // marks the end of the output. Set it before start(): the client's log takes them (its
    // console never does).
    using OutputSink = std::function<void(std::string_view bytes)>;

    CoreProcess();
    // Closing the job ends a core that is still running: it never outlives the client.
    ~CoreProcess();
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;

    // Why a start failed, told by the system's error code (its text is in the user's language):
    // the program is not there, the system would not run it, or it ended within the watch.
    enum class StartFailure { None, ProgramMissing, Refused, EarlyExit };
    struct StartError {
        StartFailure kind = StartFailure::None;
        std::wstring text;
        DWORD exitCode = 0;  // of an early exit
    };

    // Runs `binary run -c config`; a running core is stopped first. A core that ends within
    // watchMs of its start fails it as an early exit (0: only one that has already ended).
    bool start(const std::wstring& binary, const std::wstring& config, StartError* error = nullptr, DWORD watchMs = 0);
    // Console break, then termination after graceMs; returns once the core has ended,
    // true when it ended on the break.
    bool stop(DWORD graceMs = 5000);
    bool isRunning() const;
    DWORD processId() const { return m_pid; }
    void setOutputSink(OutputSink sink) { m_sink = std::move(sink); }

    // Told once, on a thread of the system's pool, when a core ends that no stop() was
    // asked to end: its process id and exit code. Set it before start().
    using ExitHandler = std::function<void(DWORD pid, DWORD exitCode)>;
    void setExitHandler(ExitHandler handler) { m_onExit = std::move(handler); }

private:
    struct Output;
    void detachOutput();
    static void CALLBACK onProcessEnded(void* self, BOOLEAN timedOut);
    void unwatch();

    OutputSink m_sink;
    std::shared_ptr<Output> m_output;
    HANDLE m_job = nullptr;
    HANDLE m_process = nullptr;
    HANDLE m_wait = nullptr;
    DWORD m_pid = 0;
    ExitHandler m_onExit;
};

// A running process as a snapshot of the process table shows it; the path and command line
// are empty where this user may not read them.
struct ProcessEntry {
    DWORD pid = 0;
    std::wstring image;  // the executable's file name
    std::wstring path;
    std::wstring commandLine;
    DWORD parentPid = 0;
};
// Every process whose image name is one of these (compared ignoring case), in the table's order.
std::vector<ProcessEntry> processesByImage(const std::vector<std::wstring>& images);
// The image names of all running processes, each once, in the table's order.
std::vector<std::wstring> runningImageNames();

// What identifies the cores of this client among other programs' processes.
struct CoreOwnership {
    std::wstring corePath;        // the client's own core executable
    std::wstring daemonCorePath;  // the core the privileged service runs
    std::wstring dataFolder;      // the application-support folder
    // The client's program: a core that another live process of it started is that client's.
    std::wstring clientPath;
};
// The image names a core runs under: the client's copy and the shipped program.
const std::vector<std::wstring>& coreImageNames();
// A core is ours when it runs our core program or the service's, lies under the data
// folder, or names that folder on its command line (paths compared ignoring case), and no
// other live client started it.
bool isOwnCore(const ProcessEntry& process, const CoreOwnership& ownership);

enum class EndResult { Ended, Gone, AccessDenied, Failed };
// Terminates the process and waits briefly for it to be gone.
EndResult endProcess(DWORD pid);

// The Run value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
bool getLaunchAtLogin(const std::wstring& name);
// Writes "\"executable\" --autostart" under the name, or removes the value.
bool setLaunchAtLogin(const std::wstring& name, bool enabled, const std::wstring& executable, std::wstring* error);
// The command line a Run value of this client holds.
std::wstring autostartCommand(const std::wstring& executable);

struct InstalledApp {
    std::wstring packageName;  // the program's file name (DisplayIcon's, else from InstallLocation)
    std::wstring appName;
    std::wstring icon;  // Base64 image bytes; empty: none
};

// Uninstall entries of the machine (64- and 32-bit views) and of the current user, with a
// display name, a program and not marked as system components; one entry per identifier.
std::vector<InstalledApp> installedApps(HKEY userRoot = HKEY_CURRENT_USER);

// The copy is ready to run when it is a file we can open for execution.
bool installBinary(const std::wstring& path);

}  // namespace win_native
