/*
 * Runs the Windows layer in win_native against the real system: processes, the registry and the
 * process table. The core is played by core_standin_win.exe, which lies beside the test program. A
 * test writes a configuration whose text picks the child's behaviour, starts the child on it, and
 * follows it through marker files named after the configuration: the test waits for .started,
 * looks for .stopped and creates .go itself. The process id in file, folder and registry names
 * keeps parallel runs apart, and the registry tests stay under the current user's key.
 */
#include "platform/windows/native_layer_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

// Gives the folder without a trailing separator, so callers add their own. A null module means the
// running program, and the returned length marks where the path ends in the buffer.
std::wstring binDir() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L"\\/"));
}

// Creates an empty file, or empties an existing one. A failure is silent here and shows only when
// the child does not react to the file.
void touch(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// UTF-8 needs at most three bytes for a UTF-16 unit, so four per unit is always room enough. The
// length is passed explicitly, so no terminator is counted; empty text makes the call return 0 and
// gives an empty string.
std::string narrow(const std::wstring& text) {
    std::string out(text.size() * 4, '\0');
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), int(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// Deletes depth first, because RemoveDirectoryW takes only an empty folder. The search handle is
// closed before that, as an open one can keep the folder in place.
void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Without this skip the recursion would enter the same folder again, or climb to its
            // parent and delete there.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(dir + L"\\" + name);
            else DeleteFileW((dir + L"\\" + name).c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

// True for a folder as well as for a file; any failure to read the attributes counts as absent.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Looks every 50 ms, so the default of 10000 gives 200 looks. The one after the loop catches a
// file that appeared during the last sleep, and with ms at 0 it is the only one.
bool waitFor(const std::wstring& path, DWORD ms = 10000) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (exists(path)) return true;
        Sleep(50);
    }
    return exists(path);
}

// A configuration file for the stand-in child in the temporary folder.
std::wstring writeConfig(const std::wstring& name, const std::string& content) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId()) + L".json";
    // Markers left by an earlier process with the same id would let waitFor() succeed before the
    // new child has done anything. For the name tovra-exit and process id 1234 the first marker is
    // tovra-exit1234.json.started.
    DeleteFileW((path + L".started").c_str());
    DeleteFileW((path + L".stopped").c_str());
    DeleteFileW((path + L".go").c_str());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// Set once before the tests run; binDir() asks only the system, so it depends on no other global.
const std::wstring kChild = binDir() + L"\\core_standin_win.exe";

}  // namespace

TEST(WinCoreProcess, StartsAndStopsTheCore) {
    win_native::CoreProcess core;
    EXPECT_FALSE(core.isRunning());
    // The space in the name is deliberate: the marker appears beside this exact path only if the
    // path reaches the child as one argument.
    const std::wstring config = writeConfig(L"tovra core ", "{}");
    win_native::CoreProcess::StartError error;
    ASSERT_TRUE(core.start(kChild, config, &error)) << std::string(error.text.begin(), error.text.end());
    ASSERT_TRUE(waitFor(config + L".started"));
    EXPECT_TRUE(core.isRunning());
    // The result tells whether the core ended by itself within five seconds. Either way it must be
    // gone when stop() returns, since isRunning() is checked without a wait.
    const bool graceful = core.stop(5000);
    EXPECT_FALSE(core.isRunning());
    // Wine cannot carry the break; wherever it is delivered the core must end on it.
    EXPECT_EQ(graceful, exists(config + L".stopped"));
    EXPECT_TRUE(core.stop());  // a second stop is harmless
}

TEST(WinCoreProcess, ReportsACoreThatEndsByItselfButNotAStoppedOne) {
    // Declared before the core, so it outlives the object whose handler refers to it. The fields
    // are atomic so the handler may run on another thread, and the event is a manual-reset one
    // that stays set until ResetEvent.
    struct Seen {
        std::atomic<int> reports{0};
        std::atomic<DWORD> pid{0};
        std::atomic<DWORD> code{0};
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } seen;
    win_native::CoreProcess core;
    core.setExitHandler([&seen](DWORD pid, DWORD code) {
        seen.pid = pid;
        seen.code = code;
        ++seen.reports;
        // Signalled last, so that a test woken by the event finds the process id, the code and the
        // count already stored.
        SetEvent(seen.event);
    });
    const std::wstring failing = writeConfig(L"tovra-exit", "exit 7");
    ASSERT_TRUE(core.start(kChild, failing, nullptr));
    ASSERT_TRUE(waitFor(failing + L".started"));
    // Read while the child is still held back waiting for .go, so the id belongs to a live core.
    // The configuration "exit 7" then makes 7 the code the handler must report.
    const DWORD pid = core.processId();
    touch(failing + L".go");
    ASSERT_EQ(WaitForSingleObject(seen.event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(seen.pid, pid);
    EXPECT_EQ(seen.code, 7u);
    EXPECT_FALSE(core.isRunning());

    // A core ended by stop() is no news: the caller asked for it.
    ResetEvent(seen.event);
    // This child ignores the break, so stop(200) has to end it by force, and even that must not be
    // reported. Had the event not been reset, the wait below would return at once on the first
    // core's signal.
    const std::wstring stopped = writeConfig(L"tovra-asked", "ignore");
    ASSERT_TRUE(core.start(kChild, stopped, nullptr));
    ASSERT_TRUE(waitFor(stopped + L".started"));
    core.stop(200);
    EXPECT_EQ(WaitForSingleObject(seen.event, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(seen.reports, 1);
    CloseHandle(seen.event);
}

// The core's output goes to the sink, which hands it to the client's log; nothing of it
// reaches the console the client shares with the core.
TEST(WinCoreProcess, TheCoresOutputGoesToTheSink) {
    win_native::CoreProcess core;
    std::mutex lock;
    std::string received;
    bool ended = false;
    // The output arrives in pieces, possibly on another thread, so they are gathered under the
    // mutex. An empty piece is the mark for the end of the output.
    core.setOutputSink([&](std::string_view bytes) {
        const std::lock_guard<std::mutex> hold(lock);
        received.append(bytes);
        if (bytes.empty()) ended = true;
    });
    const std::wstring config = writeConfig(L"tovra-output", "{}");
    ASSERT_TRUE(core.start(kChild, config, nullptr));
    ASSERT_TRUE(waitFor(config + L".started"));
    // The checks follow without a wait: by the time stop() returns, the sink must have had the
    // last bytes and the end mark.
    core.stop(300);
    const std::lock_guard<std::mutex> hold(lock);
    // Each text is searched for by itself, so the order in which the lines arrive does not matter.
    // The second one shows that standard error is captured as well.
    EXPECT_NE(received.find("INFO[0000] subscribe https://panel.example/"), std::string::npos) << received;
    EXPECT_NE(received.find("WARN[0000] stand-in on standard error"), std::string::npos) << received;
    EXPECT_TRUE(ended) << "the end of the output is marked";
}

TEST(WinCoreProcess, TerminatesACoreThatIgnoresTheBreak) {
    win_native::CoreProcess core;
    const std::wstring config = writeConfig(L"tovra-ignore", "ignore");
    ASSERT_TRUE(core.start(kChild, config, nullptr));
    ASSERT_TRUE(waitFor(config + L".started"));
    // False means the 300 ms ran out and the process was terminated. It then had no chance to
    // write its .stopped marker, which is checked last.
    EXPECT_FALSE(core.stop(300));
    EXPECT_FALSE(core.isRunning());
    EXPECT_FALSE(exists(config + L".stopped"));
}

TEST(WinCoreProcess, TheCoreEndsWithItsOwner) {
    // The owner exits without stopping its core; the job takes the core with it.
    const std::wstring config = writeConfig(L"tovra-job", "ignore");
    // writeConfig() does not clear this marker, and an old one would lead the test to a process id
    // that has nothing to do with this run.
    DeleteFileW((config + L".pid").c_str());
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // Both paths are quoted because either may contain spaces.
    std::wstring commandLine = L"\"" + kChild + L"\" own \"" + config + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION owner{};
    ASSERT_TRUE(CreateProcessW(kChild.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &owner));
    ASSERT_EQ(WaitForSingleObject(owner.hProcess, 10000), WAIT_OBJECT_0);
    // Starts as a failure, so the check below also fails if the exit code cannot be read.
    DWORD ownerExit = 1;
    GetExitCodeProcess(owner.hProcess, &ownerExit);
    CloseHandle(owner.hThread);
    CloseHandle(owner.hProcess);
    ASSERT_EQ(ownerExit, 0u);
    // Zero-filled and read one byte short, so the digits are always terminated for std::stoul.
    char pidText[32] = {};
    DWORD got = 0;
    HANDLE file =
        CreateFileW((config + L".pid").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ReadFile(file, pidText, sizeof pidText - 1, &got, nullptr);
    CloseHandle(file);
    // The wait needs SYNCHRONIZE and the clean-up below needs PROCESS_TERMINATE.
    HANDLE core = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, DWORD(std::stoul(pidText)));
    if (!core) return;  // already gone
    const DWORD waited = WaitForSingleObject(core, 30000);
    // A core that outlived its owner is ended here so the test leaves no process behind. The test
    // still fails, because the expectation looks at the saved wait result.
    if (waited != WAIT_OBJECT_0) TerminateProcess(core, 1);
    CloseHandle(core);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
}

// A failed start names its kind from the system's error code; the text beside it is in the
// user's language and only shown.
TEST(WinCoreProcess, AFailedStartNamesItsKind) {
    using Failure = win_native::CoreProcess::StartFailure;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // This file exists but holds plain text, which separates a program the system refuses from one
    // it cannot find.
    const std::wstring notAProgram = std::wstring(temp) + L"tovra-not-a-program.exe";
    {
        HANDLE file = CreateFileW(notAProgram.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, "not a program", 13, &written, nullptr);
        CloseHandle(file);
    }
    const std::wstring ending = writeConfig(L"tovra-early", "exit 5");
    // Laid down before the start, so the child exits at once and well within the watch. It has to
    // come after writeConfig(), which deletes this marker.
    touch(ending + L".go");
    const std::wstring running = writeConfig(L"tovra-running", "{}");
    // Each row gives the program, its configuration and the expected outcome. The fourth, for
    // example, runs "exit 5" with .go already there, so start() must fail with EarlyExit and exit
    // code 5; the last keeps running, so start() must succeed with kind None and code 0.
    const struct {
        const char* what;
        std::wstring binary;
        std::wstring config;
        Failure kind;
        DWORD exitCode;
    } cases[] = {
        {"missing program", L"C:\\nowhere\\core.exe", L"C:\\nowhere\\config.json", Failure::ProgramMissing, 0},
        {"missing folder", std::wstring(temp) + L"tovra-gone\\core.exe", running, Failure::ProgramMissing, 0},
        {"not a program", notAProgram, running, Failure::Refused, 0},
        {"ends within the watch", kChild, ending, Failure::EarlyExit, 5},
        {"runs past the watch", kChild, running, Failure::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> reports{0};
        win_native::CoreProcess core;
        core.setExitHandler([&reports](DWORD, DWORD) { ++reports; });
        win_native::CoreProcess::StartError error;
        // The last argument is the watch in milliseconds: a core that ends within it counts as a
        // failed start, one that is still running after it as started.
        const bool started = core.start(c.binary, c.config, &error, 3000);
        EXPECT_EQ(started, c.kind == Failure::None);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.exitCode, c.exitCode);
        EXPECT_EQ(error.text.empty(), started);
        EXPECT_EQ(core.isRunning(), started);
        if (started) core.stop(300);
        // The start told of the end itself: no report of a core that ran follows.
        Sleep(200);
        // The row that did start is held to zero as well, because its core was ended by stop().
        EXPECT_EQ(reports, 0);
    }
    DeleteFileW(notAProgram.c_str());
}

TEST(WinLaunchAtLogin, WritesAndRemovesTheRunValue) {
    // The value goes into the user's real Run key, so a name of its own keeps it clear of actual
    // entries; the test removes it again below.
    const std::wstring name = L"Tovra Test " + std::to_wstring(GetCurrentProcessId());
    EXPECT_FALSE(win_native::getLaunchAtLogin(name));
    std::wstring error;
    ASSERT_TRUE(win_native::setLaunchAtLogin(name, true, L"C:\\Program Files\\Tovra\\tovra.exe", &error));
    EXPECT_TRUE(win_native::getLaunchAtLogin(name));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    wchar_t value[512] = {};
    // The registry counts in bytes, not characters: 512 characters are 1024 bytes here. The
    // zero-filled array keeps the text terminated.
    DWORD size = sizeof value;
    RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // The path contains a space, so it must be stored in quotes, with the argument outside them.
    EXPECT_EQ(std::wstring(value), L"\"C:\\Program Files\\Tovra\\tovra.exe\" --autostart");

    ASSERT_TRUE(win_native::setLaunchAtLogin(name, false, L"", &error));
    EXPECT_FALSE(win_native::getLaunchAtLogin(name));
    // Removing a value that is no longer there counts as success, so switching off twice is
    // allowed.
    EXPECT_TRUE(win_native::setLaunchAtLogin(name, false, L"", &error));
}

// Every entry names a program a process rule can match: DisplayIcon's, else the one its
// InstallLocation holds; an entry that names none is left out.
TEST(WinInstalledApps, ListsUninstallEntriesByTheirProgram) {
    HKEY root = nullptr;
    // installedApps() takes the root to search, so the entries live under a key made for this test
    // and the machine's installed programs do not affect the result.
    const std::wstring base = L"Software\\TovraTest" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
              ERROR_SUCCESS);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folders = std::wstring(temp) + L"tovra-apps-" + std::to_wstring(GetCurrentProcessId());
    // Must exist before the entries are built: folder() is called while the table is initialised,
    // and CreateDirectoryW makes only one level.
    CreateDirectoryW(folders.c_str(), nullptr);
    // An install folder holding these (empty) files.
    const auto folder = [&](const wchar_t* name, std::initializer_list<const wchar_t*> files) {
        const std::wstring dir = folders + L"\\" + name;
        CreateDirectoryW(dir.c_str(), nullptr);
        for (const wchar_t* file : files) {
            HANDLE h = CreateFileW((dir + L"\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        return dir;
    };
    // REG_SZ data is sized in bytes with its terminator, so "Tool" is written as (4 + 1) * 2 = 10
    // bytes.
    const auto setString = [](HKEY entry, const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(entry, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    };
    // A null pointer, an empty location or a zero means that the registry value is not written at
    // all.
    struct Entry {
        const wchar_t* key;
        const wchar_t* display;
        const wchar_t* icon;
        std::wstring location;
        DWORD system;
    };
    // The icon may carry an index (",0") or quotes, and both must be stripped. Tool has no icon,
    // so its folder decides: tool.exe matches the name and unins000.exe is passed over. Suite
    // Pro's icon is an .ico, so the quoted location with its trailing backslash is used, and
    // Suite-Pro.exe fits despite the hyphen. Ambiguous holds two programs and neither fits the
    // name, so it is dropped rather than guessed.
    const Entry entries[] = {
        {L"Firefox", L"Mozilla Firefox", L"C:\\Program Files\\Mozilla Firefox\\firefox.exe,0", {}, 0},
        {L"{1234-GUID}", L"Quoted App", L"\"C:\\Apps\\quoted.exe\"", {}, 0},
        {L"{5678-GUID}", L"Tool", nullptr, folder(L"tool", {L"tool.exe", L"unins000.exe", L"readme.txt"}), 0},
        {L"SuiteKey", L"Suite Pro", L"C:\\Suite\\suite.ico",
         L"\"" + folder(L"suite", {L"helper.exe", L"Suite-Pro.exe", L"uninstall.exe"}) + L"\\\"", 0},
        {L"Ambiguous", L"Something", nullptr, folder(L"ambiguous", {L"one.exe", L"two.exe"}), 0},
        {L"OnlyUninstaller", L"Gone Soon", nullptr, folder(L"gone", {L"unins000.exe"}), 0},
        {L"Missing", L"Missing Folder", nullptr, folders + L"\\nowhere", 0},
        {L"NoIcon", L"Plain Tool", nullptr, {}, 0},
        {L"Runtime", L"Some Runtime", L"C:\\x\\runtime.exe", {}, 1},
        {L"Nameless", nullptr, L"C:\\x\\nameless.exe", {}, 0},
    };
    for (const Entry& e : entries) {
        HKEY entry = nullptr;
        const std::wstring path = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + e.key;
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &entry, nullptr);
        if (e.display) setString(entry, L"DisplayName", e.display);
        if (e.icon) setString(entry, L"DisplayIcon", e.icon);
        if (!e.location.empty()) setString(entry, L"InstallLocation", e.location);
        if (e.system)
            RegSetValueExW(entry, L"SystemComponent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&e.system), 4);
        RegCloseKey(entry);
    }

    std::map<std::wstring, std::wstring> listed;  // app name -> program
    for (const auto& app : win_native::installedApps(root)) listed[app.appName] = app.packageName;
    const std::map<std::wstring, std::wstring> expected = {
        {L"Mozilla Firefox", L"firefox.exe"},
        {L"Quoted App", L"quoted.exe"},
        {L"Tool", L"tool.exe"},
        {L"Suite Pro", L"Suite-Pro.exe"},
    };
    for (const auto& [name, program] : expected) {
        ASSERT_TRUE(listed.count(name)) << narrow(name);
        EXPECT_EQ(listed[name], program) << narrow(name);
    }
    for (const wchar_t* absent : {L"Something", L"Gone Soon", L"Missing Folder", L"Plain Tool", L"Some Runtime"})
        EXPECT_FALSE(listed.count(absent)) << narrow(absent);
    // Holds for every entry returned, expected or not: the result is a program name, never a
    // registry key such as {1234-GUID}.
    for (const auto& app : win_native::installedApps(root)) {
        EXPECT_TRUE(app.packageName.ends_with(L".exe")) << narrow(app.packageName);
        EXPECT_NE(app.packageName.front(), L'{') << narrow(app.appName);
    }
    RegCloseKey(root);
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
    removeTree(folders);
}

TEST(WinInstallBinary, NeedsAnExistingFile) {
    EXPECT_TRUE(win_native::installBinary(kChild));
    EXPECT_FALSE(win_native::installBinary(L"C:\\nowhere\\core.exe"));
    // The folder exists, so this shows that a mere existence check is not enough.
    EXPECT_FALSE(win_native::installBinary(binDir()));
}

namespace {

// A core program started outside any job, as a crashed client leaves one behind.
struct StrayCore {
    StrayCore(const std::wstring& program, const std::wstring& config) {
        // The child is copied under the wanted name, because the process table is searched by
        // image name.
        CopyFileW(kChild.c_str(), program.c_str(), FALSE);
        std::wstring commandLine = L"\"" + program + L"\" run -c \"" + config + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                            nullptr, nullptr, &startup, &info) != 0;
        if (ok) CloseHandle(info.hThread);
    }
    // Ends the process even when a check failed midway. If the sweep already ended it, the
    // terminate call has no effect and only the handle is released.
    ~StrayCore() {
        if (!ok) return;
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
    }
    // A wait of zero returns at once, and a timeout means the process has not ended. One that
    // never started counts as not alive.
    bool alive() const { return ok && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    bool ok = false;
    // The process handle stays open for the object's lifetime, which keeps Windows from giving the
    // same process id to another process.
    PROCESS_INFORMATION info{};
};

// A folder that already has this name is used as it is, with its contents.
std::wstring freshFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

// The sweep over the process table: our stray cores are found by their program, folder or
// command line and ended; another program's core of the same name is left alone.
TEST(WinOrphanSweep, EndsOurStrayCoresOnly) {
    const std::wstring root = freshFolder(L"tovra-sweep");
    const std::wstring data = root + L"\\Tovra";
    // Shares its first letters with the data folder, so comparing plain prefixes would wrongly
    // claim the core inside it.
    const std::wstring sibling = root + L"\\Tovra2";
    CreateDirectoryW(data.c_str(), nullptr);
    CreateDirectoryW(sibling.c_str(), nullptr);
    const std::wstring config = writeConfig(L"tovra-sweep-config", "ignore");
    // The client's copy under the data folder, the shipped program in a folder of its own
    // run with a configuration inside the data folder, and another program's core.
    StrayCore ours(data + L"\\core.exe", config);
    // Only this path on the command line ties the second core to us, since its program lies
    // outside the data folder. The other two run with a configuration outside it, so only their
    // program paths can decide.
    const std::wstring ownConfig = data + L"\\config.json";
    CopyFileW(config.c_str(), ownConfig.c_str(), FALSE);
    StrayCore byCommandLine(root + L"\\sing-box.exe", ownConfig);
    StrayCore foreign(sibling + L"\\sing-box.exe", config);
    // Without this, a core that failed to start would later pass for one the sweep had ended.
    ASSERT_TRUE(ours.alive() && byCommandLine.alive() && foreign.alive());

    win_native::CoreOwnership ownership;
    ownership.dataFolder = data;
    ownership.corePath = data + L"\\core.exe";
    std::vector<DWORD> strays;
    for (const auto& process : win_native::processesByImage(win_native::coreImageNames())) {
        if (win_native::isOwnCore(process, ownership)) strays.push_back(process.pid);
    }
    const auto has = [&](DWORD pid) { return std::find(strays.begin(), strays.end(), pid) != strays.end(); };
    EXPECT_TRUE(has(ours.info.dwProcessId));
    EXPECT_TRUE(has(byCommandLine.info.dwProcessId));
    EXPECT_FALSE(has(foreign.info.dwProcessId));
    // Ended must mean that the process is already gone, because alive() is asked right afterwards
    // without a wait.
    for (DWORD pid : strays) EXPECT_EQ(win_native::endProcess(pid), win_native::EndResult::Ended);
    EXPECT_FALSE(ours.alive());
    EXPECT_FALSE(byCommandLine.alive());
    EXPECT_TRUE(foreign.alive());
    // The handle in ours still holds the ended process's id, so the call cannot hit a newcomer and
    // has to recognise a process that has exited.
    EXPECT_EQ(win_native::endProcess(ours.info.dwProcessId), win_native::EndResult::Gone);
}

TEST(WinOrphanSweep, OwnershipComparesPathsIgnoringCaseAndWholeFolders) {
    win_native::CoreOwnership ownership;
    // Ends in a backslash here but not in the sweep test above; ownership has to work with both
    // spellings.
    ownership.dataFolder = L"C:\\Users\\u\\AppData\\Roaming\\Tovra\\";
    ownership.corePath = L"C:\\Users\\u\\AppData\\Roaming\\Tovra\\core.exe";
    ownership.daemonCorePath = L"C:\\Program Files\\Tovra\\sing-box.exe";
    // The rows vary letter case, a subfolder, and forward slashes on the command line, all of
    // which still count as ours. Tovra2 must not match in either the path or the command line, and
    // a process about which nothing is known is not ours.
    struct Case {
        const wchar_t* path;
        const wchar_t* commandLine;
        bool ours;
    } cases[] = {
        {L"c:\\users\\U\\appdata\\roaming\\tovra\\CORE.EXE", L"", true},
        {L"C:\\Program Files\\Tovra\\sing-box.exe", L"", true},
        {L"C:\\Users\\u\\AppData\\Roaming\\Tovra\\bin\\sing-box.exe", L"", true},
        {L"C:\\Users\\u\\AppData\\Roaming\\Tovra2\\core.exe", L"", false},
        {L"C:\\Other\\sing-box.exe", L"\"C:\\Other\\sing-box.exe\" run -c C:/Users/u/AppData/Roaming/Tovra/config.json",
         true},
        {L"C:\\Other\\sing-box.exe",
         L"\"C:\\Other\\sing-box.exe\" run -c C:\\Users\\u\\AppData\\Roaming\\Tovra2\\c.json", false},
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        win_native::ProcessEntry process;
        process.pid = 4242;
        process.path = c.path;
        process.commandLine = c.commandLine;
        EXPECT_EQ(win_native::isOwnCore(process, ownership), c.ours) << std::string(c.path, c.path + wcslen(c.path));
    }
}
