// Log-off ends the client's session: a client connected in desktop mode with the system proxy
// on (read back with reg.exe) is sent the session-end messages Windows sends every top-level
// window. Its answer to the last one comes only once the clean exit has run, inside the time
// the exit has: the system proxy is off, the core has ended, the exit report is stored.
//
// The client is this program started again as a child (`--session-end-child`): the engine
// with the shell's own session-end and exit wiring, connected to a node through the native
// channel with the core the shipped folder holds. And the shipped client itself, whose Qt
// windows hear the end of the session too.
#include "session_end_child.h"
#include "win/session_end_search.h"
#include "win_support.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "services/app_exit.h"
#include "services/preferences.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_service.h"
#include "shell/engine_wiring.h"
#include "shell/exit_signals.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// The processes whose program is this file.
int processesOf(const QString& image) {
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &size) &&
            QString::fromWCharArray(path, int(size)).compare(QDir::toNativeSeparators(image), Qt::CaseInsensitive) == 0)
            ++count;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return count;
}

TEST(WinSessionEnd, LogOffClearsTheProxyStopsTheCoreAndStoresTheReport) {
    TempAppDir appDir;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session-end-child"), appDir.path()});
    ASSERT_TRUE(child.waitForStarted(20000));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("session child ready") && child.state() == QProcess::Running && waited.elapsed() < 90000) {
        child.waitForReadyRead(200);
        output += child.readAll();
    }
    ASSERT_TRUE(output.contains("session child ready")) << output.toStdString();
    const qsizetype at = output.indexOf("port=") + 5;
    const int port = output.mid(at, output.indexOf('\n', at) - at).trimmed().toInt();
    ASSERT_GT(port, 0) << output.toStdString();
    EXPECT_EQ(win_test::regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));
    EXPECT_EQ(win_test::regQuery(win_test::kInternetSettings, QStringLiteral("ProxyServer")),
              QStringLiteral("127.0.0.1:%1").arg(port));
    const QString core = appDir.file(QStringLiteral("core.exe"));
    EXPECT_EQ(processesOf(core), 1);
    EXPECT_TRUE(win_test::portAnswers(quint16(port)));

    const HWND window = win_test::sessionEndWindowOf(DWORD(child.processId()));
    ASSERT_NE(window, nullptr);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &answer));
    EXPECT_EQ(answer, DWORD_PTR(TRUE)) << "the client never holds the session up";
    // Windows may end the process as soon as this is answered. The clean-up before the answer
    // is bounded by the client's own limits; the wait only stops a hang.
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &answer));
    EXPECT_EQ(win_test::regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));
    // The stop has been asked for and answered; the process may take a moment to go.
    EXPECT_TRUE(test_support::waitUntil([&] { return processesOf(core) == 0; }, 30000));
    EXPECT_FALSE(win_test::portAnswers(quint16(port)));
    Preferences::resetForTesting();
    const auto report = Preferences::instance().getString(QStringLiteral("last_exit_report"));
    ASSERT_TRUE(report) << output.toStdString();
    EXPECT_FALSE(report->contains(QStringLiteral("FAILED"))) << report->toStdString();

    // The clean exit also ends the process itself.
    EXPECT_TRUE(child.waitForFinished(10000));
    output += child.readAll();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(output.count("[Session] the desktop session is ending (log-off)"), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("[SingboxService] exit cleanup total ")) << output.toStdString();
}

// The top-level windows of a process, as Windows finds the windows it tells of the session's
// end: hidden ones too, Qt's own among them.
std::vector<HWND> topLevelWindowsOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// One message to every window at once, as the session's end sends it (each answer comes back
// to this thread's queue); true once every window has answered within `limitMs`, or its
// process ended first.
bool tellEveryWindow(const std::vector<HWND>& windows, UINT message, WPARAM wParam, QProcess& process,
                     QByteArray& output, int limitMs) {
    struct Answers {
        size_t count = 0;
    } answers;
    const SENDASYNCPROC onAnswer = [](HWND, UINT, ULONG_PTR data, LRESULT) {
        ++reinterpret_cast<Answers*>(data)->count;
    };
    size_t sent = 0;
    for (HWND window : windows) {
        if (SendMessageCallbackW(window, message, wParam, ENDSESSION_LOGOFF, onAnswer,
                                 reinterpret_cast<ULONG_PTR>(&answers)))
            ++sent;
    }
    QElapsedTimer waited;
    waited.start();
    while (answers.count < sent && process.state() == QProcess::Running && waited.elapsed() < limitMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        QCoreApplication::processEvents();
        output += process.readAll();
    }
    return answers.count == sent || process.state() != QProcess::Running;
}

// The shipped client itself, its windows shown (Qt's Windows platform, not the offscreen one
// of the test prefix), is told of the log-off on every one of its top-level windows. Qt
// answers the end of the session on its own windows by quitting the event loop; the client's
// clean exit still runs to its end before any window answers and before the process ends.
TEST(WinSessionEnd, TheShippedClientWithItsWindowsEndsOnlyAfterItsCleanExit) {
    const QString client = QDir(win_test::binDir()).filePath(QStringLiteral("tovra.exe"));
    ASSERT_TRUE(QFileInfo::exists(client)) << "the test runs from the shipped folder";
    // The client keeps its files in the user's own application folder: a fresh one.
    const QString supportDir = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")) + QStringLiteral("/tovra");
    ASSERT_FALSE(qEnvironmentVariable("APPDATA").isEmpty());
    QDir(supportDir).removeRecursively();

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(client, {QStringLiteral("-platform"), QStringLiteral("windows")});
    ASSERT_TRUE(child.waitForStarted(20000));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("[App] window shown") && child.state() == QProcess::Running && waited.elapsed() < 120000) {
        child.waitForReadyRead(200);
        output += child.readAll();
    }
    ASSERT_TRUE(output.contains("[App] window shown")) << output.toStdString();
    const DWORD pid = DWORD(child.processId());
    std::vector<HWND> windows = topLevelWindowsOf(pid);
    ASSERT_NE(win_test::sessionEndWindowOf(pid), nullptr);
    const auto isQtWindow = [](HWND window) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        return std::wcsncmp(name, L"Qt", 2) == 0;
    };
    // Qt's windows are told first, as a desktop whose windows lie above the client's own
    // tells them: a clean exit quick enough otherwise ends before Qt hears of the end.
    const auto qtWindows = std::stable_partition(windows.begin(), windows.end(), isQtWindow) - windows.begin();
    ASSERT_GT(qtWindows, 0) << "Qt's windows beside the client's own";

    ASSERT_TRUE(tellEveryWindow(windows, WM_QUERYENDSESSION, 0, child, output, 30000)) << output.toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << "asking ends nothing: " << output.toStdString();
    // Windows may end the process as soon as every window has answered this one.
    EXPECT_TRUE(tellEveryWindow(windows, WM_ENDSESSION, TRUE, child, output, 30000)) << output.toStdString();
    app_paths::setAppSupportDir(supportDir);
    Preferences::resetForTesting();
    const auto report = Preferences::instance().getString(QStringLiteral("last_exit_report"));
    EXPECT_TRUE(report) << "the clean exit had not ended when the windows had answered: " << output.toStdString();

    EXPECT_TRUE(child.waitForFinished(20000));
    output += child.readAll();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(output.count("[Session] the desktop session is ending (log-off)"), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("[SingboxService] exit cleanup total ")) << output.toStdString();
    app_paths::setAppSupportDir(QString());
    Preferences::resetForTesting();
    QDir(supportDir).removeRecursively();
}

}  // namespace

int runSessionEndChild(const QString& appSupportDir) {
    app_paths::setAppSupportDir(appSupportDir);
    Preferences::resetForTesting();
    app_logger::appLogger().setConsoleEnabled(true);
    SingboxService core;
    engine_wiring::install(core);
    // The shell's wiring: the exit cleans up through this engine, and the session's end runs
    // the clean exit, which ends the process.
    app_exit::setEngineShutdown([&core] { return core.shutdownForExit(); });
    exit_signals::installSessionEnd([]() -> QCoro::Task<void> {
        co_await app_exit::cleanUp();
        app_exit::endProcess(0);
    });
    const NodeList nodes = {fixtures::node("trojan", "HK 01", "127.0.0.1", 443, {{"password", "s3cret-pass"}})};
    const std::string failed = task_wait::failureOf([&]() -> QCoro::Task<void> {
        co_await core.connectWithNodes(nodes, false);
        co_await core.setSystemProxy();
    }());
    if (failed != "<no failure>") {
        std::fprintf(stdout, "session child failed: %s\n", failed.c_str());
        return 1;
    }
    std::fprintf(stdout, "session child ready port=%d\n", core.inboundPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
