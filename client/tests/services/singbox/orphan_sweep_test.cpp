#include "services/singbox/orphan_sweep.h"

#include "support/fake_process_runner.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using orphan_sweep::Paths;
using process_runner::ProcessSpec;

const Paths kWinPaths{"C:\\Users\\u\\AppData\\Roaming\\tovra\\core.exe", "C:\\Users\\u\\AppData\\Roaming\\tovra",
                      "C:\\Program Files\\Tovra\\data\\ui_assets\\assets\\singbox\\sing-box.exe"};

QByteArray tasklistRows(const QStringList& pids, const char* image) {
    QByteArray out;
    for (const auto& pid : pids) {
        out += QByteArray("\"") + image + "\",\"" + pid.toUtf8() + "\",\"Console\",\"1\",\"12,345 K\"\r\n";
    }
    return out;
}

TEST(OrphanSweepWindows, CommandLinesAreExact) {
    const ProcessSpec tasklist = orphan_sweep::tasklistSpec("core.exe");
    EXPECT_EQ(tasklist.program, "tasklist");
    EXPECT_EQ(tasklist.arguments, QStringList({"/FO", "CSV", "/NH", "/FI", "IMAGENAME eq core.exe"}));
    EXPECT_TRUE(tasklist.inShell);
    EXPECT_FALSE(tasklist.timeout);

    const ProcessSpec query = orphan_sweep::ownershipQuerySpec({"12", "34"}, kWinPaths);
    EXPECT_EQ(query.program, "powershell");
    EXPECT_EQ(query.arguments,
              QStringList(
                  {"-NoProfile", "-NonInteractive", "-Command",
                   "Get-CimInstance Win32_Process -Filter 'ProcessId = 12 or ProcessId = 34' | Where-Object { "
                   "($_.ExecutablePath -eq $env:MR_CORE_PATH) -or ($env:MR_DAEMON_CORE -and $_.ExecutablePath -eq "
                   "$env:MR_DAEMON_CORE) -or ($_.ExecutablePath -and $_.ExecutablePath.StartsWith($env:MR_CFG_DIR, "
                   "[System.StringComparison]::OrdinalIgnoreCase)) -or ($_.CommandLine -and "
                   "$_.CommandLine.IndexOf($env:MR_CFG_DIR, [System.StringComparison]::OrdinalIgnoreCase) -ge 0) } | "
                   "ForEach-Object { $_.ProcessId }"}));
    const QList<QPair<QString, QString>> env{{"MR_CORE_PATH", kWinPaths.corePath},
                                             {"MR_CFG_DIR", "C:\\Users\\u\\AppData\\Roaming\\tovra\\"},
                                             {"MR_DAEMON_CORE", kWinPaths.daemonCorePath}};
    EXPECT_EQ(query.extraEnvironment, env);
    EXPECT_EQ(query.timeout, std::chrono::milliseconds(20000));

    const ProcessSpec kill = orphan_sweep::taskkillSpec("34");
    EXPECT_EQ(kill.program, "taskkill");
    EXPECT_EQ(kill.arguments, QStringList({"/F", "/PID", "34"}));
    EXPECT_FALSE(kill.inShell);
    EXPECT_FALSE(kill.timeout);

    const ProcessSpec elevated = orphan_sweep::elevatedKillSpec({"7", "8"});
    EXPECT_EQ(elevated.arguments,
              QStringList({"-NoProfile", "-NonInteractive", "-Command",
                           "Start-Process taskkill -ArgumentList '/F','/PID','7','/PID','8' -Verb RunAs -WindowStyle "
                           "Hidden -Wait"}));
    EXPECT_EQ(elevated.timeout, std::chrono::milliseconds(60000));
}

TEST(OrphanSweepWindows, ParsesTasklist) {
    EXPECT_EQ(orphan_sweep::parseTasklist(tasklistRows({"4242", "17"}, "core.exe")), QStringList({"4242", "17"}));
    EXPECT_TRUE(orphan_sweep::parseTasklist("INFO: No tasks are running which match the specified criteria.\r\n")
                    .isEmpty());
    EXPECT_EQ(orphan_sweep::parseTasklist("\"a\",\"x1\",\"b\"\n\"a\",\" 9 \",\"b\""), QStringList({"9"}));
}

// Scripted Windows: tasklist answers per image name, the query names the strays, taskkill
// fails for the "elevated" ones until the elevated kill ran.
struct FakeWindows {
    QStringList cores, singboxes, ours, elevated;
    bool elevationGranted = true;
    bool elevatedRan = false;
    FakeProcessRunner runner;

    FakeWindows() {
        runner.responder = [this](const ProcessSpec& job) -> FakeProcessRunner::Answer {
            auto alive = [this](const QStringList& list) {
                QStringList out;
                for (const auto& p : list)
                    if (!(elevatedRan && elevationGranted && elevated.contains(p))) out << p;
                return out;
            };
            if (job.program == "tasklist") {
                const bool core = job.arguments.last().endsWith("core.exe");
                return FakeProcessRunner::result(
                    0, tasklistRows(alive(core ? cores : singboxes), core ? "core.exe" : "sing-box.exe"));
            }
            if (job.program == "taskkill") {
                const QString pid = job.arguments.last();
                if (elevated.contains(pid)) return FakeProcessRunner::result(1);
                cores.removeAll(pid);
                singboxes.removeAll(pid);
                return FakeProcessRunner::result(0);
            }
            if (job.arguments.last().startsWith("Start-Process")) {
                elevatedRan = true;
                return FakeProcessRunner::result(0);
            }
            return FakeProcessRunner::result(0, ours.join("\r\n").toUtf8() + "\r\n");
        };
    }
    QStringList programs() const {
        QStringList out;
        for (const auto& c : runner.calls)
            out << (c.program == "powershell" ? (c.arguments.last().startsWith("Start") ? "elevate" : "query")
                                               : c.program + " " + c.arguments.last());
        return out;
    }
};

TEST(OrphanSweepWindows, EndsOnlyOurCores) {
    FakeWindows win;
    win.cores = {"10", "11"};
    win.singboxes = {"11", "20"};  // 11 is listed twice; 20 belongs to another program
    win.ours = {"10", "11"};
    const auto outcome = task_wait::run(orphan_sweep::killOrphanedWindowsProcesses(kWinPaths, false));
    EXPECT_FALSE(outcome.elevatedCoreEnded);
    EXPECT_EQ(win.programs(), QStringList({"tasklist IMAGENAME eq core.exe", "tasklist IMAGENAME eq sing-box.exe",
                                           "query", "taskkill 10", "taskkill 11"}));
    EXPECT_EQ(win.runner.calls[2].arguments.last().section('\'', 1, 1), "ProcessId = 10 or ProcessId = 11 or ProcessId = 20");
    EXPECT_EQ(win.singboxes, QStringList({"20"}));
}

TEST(OrphanSweepWindows, ElevatedSurvivors) {
    struct Case {
        bool allowElevation;
        bool granted;
        bool ended;
        QStringList tail;
    } cases[] = {
        {false, true, false, {"taskkill 10", "tasklist IMAGENAME eq core.exe", "tasklist IMAGENAME eq sing-box.exe"}},
        {true, true, true,
         {"taskkill 10", "tasklist IMAGENAME eq core.exe", "tasklist IMAGENAME eq sing-box.exe", "elevate",
          "tasklist IMAGENAME eq core.exe", "tasklist IMAGENAME eq sing-box.exe"}},
        {true, false, false,
         {"taskkill 10", "tasklist IMAGENAME eq core.exe", "tasklist IMAGENAME eq sing-box.exe", "elevate",
          "tasklist IMAGENAME eq core.exe", "tasklist IMAGENAME eq sing-box.exe"}},
    };
    for (const auto& c : cases) {
        FakeWindows win;
        win.cores = {"10"};
        win.ours = {"10"};
        win.elevated = {"10"};
        win.elevationGranted = c.granted;
        const auto outcome = task_wait::run(orphan_sweep::killOrphanedWindowsProcesses(kWinPaths, c.allowElevation));
        EXPECT_EQ(outcome.elevatedCoreEnded, c.ended);
        EXPECT_EQ(win.programs().mid(3), c.tail);
    }
}

TEST(OrphanSweepWindows, NoCoresMeansNoQuery) {
    FakeWindows win;
    task_wait::run(orphan_sweep::killOrphanedWindowsProcesses(kWinPaths, true));
    EXPECT_EQ(win.programs().size(), 2);
}

TEST(OrphanSweep, FolderTestComparesWholeSegments) {
    EXPECT_TRUE(orphan_sweep::isInsideFolder("/a/tovra/core", "/a/tovra", Qt::CaseSensitive));
    EXPECT_TRUE(orphan_sweep::isInsideFolder("/a/tovra/x/core", "/a/tovra/", Qt::CaseSensitive));
    EXPECT_FALSE(orphan_sweep::isInsideFolder("/a/tovra2/core", "/a/tovra", Qt::CaseSensitive));
    EXPECT_FALSE(orphan_sweep::isInsideFolder("/a/tovra", "/a/tovra", Qt::CaseSensitive));
    EXPECT_TRUE(orphan_sweep::isInsideFolder("C:\\A\\Tovra\\core.exe", "c:\\a\\tovra", Qt::CaseInsensitive));
    EXPECT_FALSE(orphan_sweep::isInsideFolder("/x", "", Qt::CaseSensitive));
}

TEST(OrphanSweepLinux, EndsOurStrayCoresOnly) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.path() + "/tovra";
    for (const QString dir : {"tovra", "tovra2", "elsewhere", "bin"}) ASSERT_TRUE(QDir(root.path()).mkpath(dir));
    // Copies of the shell under core names, each looping until it is ended.
    auto copySleep = [&](const QString& dir, const QString& name) {
        const QString path = root.path() + "/" + dir + "/" + name;
        EXPECT_TRUE(QFile::copy("/bin/sh", path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    struct Child {
        QString program;
        QStringList args;
        bool ours;
    } children[] = {
        {copySleep("tovra", "sing-box"), {}, true},                      // lies in the data folder
        {copySleep("elsewhere", "sing-box"), {data + "/config.json.tmp"}, true},  // names the folder
        {copySleep("tovra2", "sing-box"), {}, false},                    // sibling folder with the same prefix
        {copySleep("elsewhere", "core.exe"), {}, false},                 // another program's core
        {copySleep("bin", "sh"), {data + "/x"}, false},                  // not a core at all
    };
    const QString loop = "while :; do sleep 1; done";
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto& c : children) {
        auto p = std::make_unique<QProcess>();
        p->start(c.program, QStringList{"-c", loop} + c.args);
        ASSERT_TRUE(p->waitForStarted());
        processes.push_back(std::move(p));
    }
    task_wait::run(orphan_sweep::killOrphanedDesktopProcesses({data + "/core", data, ""}, false));
    for (size_t i = 0; i < processes.size(); ++i) {
        processes[i]->waitForFinished(children[i].ours ? 3000 : 100);
        const bool ended = processes[i]->state() == QProcess::NotRunning;
        EXPECT_EQ(ended, children[i].ours) << children[i].program.toStdString();
    }
    for (auto& p : processes) {
        p->kill();
        p->waitForFinished();
    }
}

}  // namespace
