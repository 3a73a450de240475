/*
 * Checks which leftover core processes the sweep ends and in what order it goes about it. The
 * Windows tests run it against a scripted process table that logs each call, so they can assert
 * the whole sequence: list, ask for ownership, end, list again, elevate, list once more. The Linux
 * choice of strays is tested as a function of a process list, and then once more with real child
 * processes. The sweep's results are obtained through task_wait::run.
 */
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

// Each id needs its own /PID switch, so two ids give two pairs. -Wait keeps PowerShell running
// until taskkill has finished, so that a process list taken afterwards shows its effect.
TEST(OrphanSweepWindows, ElevatedKillCommandIsExact) {
    const ProcessSpec elevated = orphan_sweep::elevatedKillSpec({"7", "8"});
    EXPECT_EQ(elevated.program, "powershell");
    EXPECT_EQ(elevated.arguments,
              QStringList({"-NoProfile", "-NonInteractive", "-Command",
                           "Start-Process taskkill -ArgumentList '/F','/PID','7','/PID','8' -Verb RunAs -WindowStyle "
                           "Hidden -Wait"}));
    EXPECT_EQ(elevated.timeout, std::chrono::milliseconds(60000));
}

// A scripted process table: the live cores, which are ours, and "elevated" ones that only
// the elevated kill (through the fake runner) can end.
struct FakeTable final : core_process_table::CoreProcessTable {
    // cores and singboxes may share an id. ours is what ownCores confirms; elevated holds the ids
    // that end refuses.
    QStringList cores, singboxes, ours, elevated;
    bool elevationGranted = true;
    bool elevatedRan = false;
    QStringList calls;
    core_process_table::Ownership askedFor;
    FakeProcessRunner runner;

    FakeTable() {
        // The responder captures this, so a table has to stay where it was built and not be
        // copied.
        runner.responder = [this](const ProcessSpec&) -> FakeProcessRunner::Answer {
            calls << "elevate";
            elevatedRan = true;
            // Success is reported even when elevationGranted is false and nothing dies. The exit
            // code therefore proves nothing, and the sweep has to list the processes again to
            // learn the outcome.
            return FakeProcessRunner::result(0);
        };
    }
    QStringList liveCores() override {
        calls << "live";
        QStringList out;
        // Merges both lists without duplicates, and hides the elevated ids once the elevated kill
        // has run and was granted.
        for (const auto& p : cores + singboxes)
            if (!out.contains(p) && !(elevatedRan && elevationGranted && elevated.contains(p))) out << p;
        return out;
    }
    QStringList ownCores(const QStringList& pids, const core_process_table::Ownership& ownership) override {
        calls << "own " + pids.join(',');
        askedFor = ownership;
        QStringList out;
        for (const auto& p : pids)
            if (ours.contains(p)) out << p;
        return out;
    }
    bool end(const QString& pid) override {
        calls << "end " + pid;
        if (elevated.contains(pid)) return false;
        cores.removeAll(pid);
        singboxes.removeAll(pid);
        return true;
    }
};

TEST(OrphanSweepWindows, EndsOnlyOurCores) {
    FakeTable table;
    table.cores = {"10", "11"};
    table.singboxes = {"11", "20"};  // 11 is listed twice; 20 belongs to another program
    table.ours = {"10", "11"};
    const auto outcome = task_wait::run(orphan_sweep::killOrphanedWindowsProcesses(kWinPaths, false, table));
    EXPECT_FALSE(outcome.elevatedCoreEnded);
    // 11 is asked about and ended once although it was listed twice. There is no second "live",
    // because each end succeeded.
    EXPECT_EQ(table.calls, QStringList({"live", "own 10,11,20", "end 10", "end 11"}));
    EXPECT_EQ(table.askedFor.corePath, kWinPaths.corePath);
    EXPECT_EQ(table.askedFor.dataFolder, kWinPaths.dataFolder);
    EXPECT_EQ(table.askedFor.daemonCorePath, kWinPaths.daemonCorePath);
    EXPECT_EQ(table.singboxes, QStringList({"20"}));
}

TEST(OrphanSweepWindows, ElevatedSurvivors) {
    struct Case {
        bool allowElevation;
        bool granted;
        bool ended;
        // The calls expected after the first two, which are "live" and "own 10" in each case.
        QStringList tail;
    } cases[] = {
        {false, true, false, {"end 10", "live"}},
        {true, true, true, {"end 10", "live", "elevate", "live"}},
        {true, false, false, {"end 10", "live", "elevate", "live"}},
    };
    // In each case end fails for 10, so the list is read again. Without permission the sweep stops
    // there; with it, the elevated kill runs and a last listing decides: 10 gone gives true, 10
    // still there gives false.
    for (const auto& c : cases) {
        FakeTable table;
        table.cores = {"10"};
        table.ours = {"10"};
        table.elevated = {"10"};
        table.elevationGranted = c.granted;
        const auto outcome =
            task_wait::run(orphan_sweep::killOrphanedWindowsProcesses(kWinPaths, c.allowElevation, table));
        EXPECT_EQ(outcome.elevatedCoreEnded, c.ended);
        EXPECT_EQ(table.calls.mid(2), c.tail);
        if (c.allowElevation) {
            ASSERT_EQ(table.runner.calls.size(), 1u);
            EXPECT_EQ(table.runner.calls[0], orphan_sweep::elevatedKillSpec({"10"}));
        }
    }
}

TEST(OrphanSweepWindows, NoCoresMeansNoOwnershipQuery) {
    FakeTable table;
    task_wait::run(orphan_sweep::killOrphanedWindowsProcesses(kWinPaths, true, table));
    EXPECT_EQ(table.calls, QStringList({"live"}));
}

// A trailing slash on the folder changes nothing, a folder is not inside itself, and an empty
// folder contains nothing. "/a/tovra2" shares only leading characters with "/a/tovra".
TEST(OrphanSweep, FolderTestComparesWholeSegments) {
    EXPECT_TRUE(orphan_sweep::isInsideFolder("/a/tovra/core", "/a/tovra", Qt::CaseSensitive));
    EXPECT_TRUE(orphan_sweep::isInsideFolder("/a/tovra/x/core", "/a/tovra/", Qt::CaseSensitive));
    EXPECT_FALSE(orphan_sweep::isInsideFolder("/a/tovra2/core", "/a/tovra", Qt::CaseSensitive));
    EXPECT_FALSE(orphan_sweep::isInsideFolder("/a/tovra", "/a/tovra", Qt::CaseSensitive));
    EXPECT_TRUE(orphan_sweep::isInsideFolder("C:\\A\\Tovra\\core.exe", "c:\\a\\tovra", Qt::CaseInsensitive));
    EXPECT_FALSE(orphan_sweep::isInsideFolder("/x", "", Qt::CaseSensitive));
}

// A core another live client started is that client's; one whose client is gone (the system
// reaper took it over) or that this client started is a stray.
TEST(OrphanSweepLinux, LeavesTheCoresOfOtherLiveClients) {
    const QString data = "/home/u/.local/share/tovra";
    const QString client = "/opt/tovra/tovra";
    const qint64 self = 50;
    // The fields are process id, program, arguments and parent id. 101 is spared because its
    // parent 60 runs the client program; 105 has the same parent, so naming the data folder does
    // not make it a stray. 102, 103 and 104 have the parents 1, 50 (this client itself) and 70 (a
    // shell), and are chosen.
    const QList<orphan_sweep::LinuxProcess> table = {
        {1, "/usr/lib/systemd/systemd", {}, 0},
        {50, client, {client}, 1},                           // this client
        {60, client, {client}, 1},                           // another client, alive
        {70, "/usr/bin/bash", {}, 1},                        // some other program
        {101, data + "/sing-box", {"sing-box", "run"}, 60},  // the other client's
        {102, data + "/sing-box", {"sing-box", "run"}, 1},   // its client is gone
        {103, data + "/sing-box", {"sing-box", "run"}, 50},  // this client's own
        {104, data + "/sing-box", {"sing-box", "run"}, 70},  // started by another program
        {105, "/usr/bin/sing-box", {"sing-box", "run", "-c", data + "/config.json.tmp"}, 60},
    };
    const Paths paths{data + "/sing-box", data, ""};
    EXPECT_EQ(orphan_sweep::linuxStrayCores(table, paths, self, client), (QList<qint64>{102, 103, 104}));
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
        {copySleep("tovra", "sing-box"), {}, true},                               // lies in the data folder
        {copySleep("elsewhere", "sing-box"), {data + "/config.json.tmp"}, true},  // names the folder
        {copySleep("tovra2", "sing-box"), {}, false},                             // sibling folder with the same prefix
        {copySleep("elsewhere", "core.exe"), {}, false},                          // another program's core
        {copySleep("bin", "sh"), {data + "/x"}, false},                           // not a core at all
    };
    // The loop keeps the shell itself alive. Given one plain command, some shells replace
    // themselves with it, and the process would lose its core name.
    const QString loop = "while :; do sleep 1; done";
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto& c : children) {
        auto p = std::make_unique<QProcess>();
        // What follows the script of -c only fills $0 and the positional parameters, so the extra
        // path shows in the command line without changing the loop.
        p->start(c.program, QStringList{"-c", loop} + c.args);
        ASSERT_TRUE(p->waitForStarted());
        processes.push_back(std::move(p));
    }
    task_wait::run(orphan_sweep::killOrphanedDesktopProcesses({data + "/core", data, ""}, false));
    for (size_t i = 0; i < processes.size(); ++i) {
        // Processes that should end get up to 3 s; the others are watched for 100 ms, as waiting
        // longer would only slow the test.
        processes[i]->waitForFinished(children[i].ours ? 3000 : 100);
        const bool ended = processes[i]->state() == QProcess::NotRunning;
        EXPECT_EQ(ended, children[i].ours) << children[i].program.toStdString();
    }
    // The spared shells loop forever, so they are ended here, before the temporary folder is
    // removed.
    for (auto& p : processes) {
        p->kill();
        p->waitForFinished();
    }
}

}  // namespace
