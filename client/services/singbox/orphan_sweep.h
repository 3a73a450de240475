#pragma once
// The sweep of stray core processes that belong to this client: cores left behind by a
// crash, or by a service that lost track of them, hold the cache file and the ports.
// Cores of other programs are never touched.
#include "platform/core_process_table.h"
#include "platform/process_runner.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace orphan_sweep {

struct Paths {
    QString corePath;        // the client's own core executable
    QString dataFolder;      // the application-support folder
    QString daemonCorePath;  // the core program the privileged service runs
};

// What the sweep found out that the caller must remember.
struct Outcome {
    // An elevated stray core was ended; it may have held the TUN adapter.
    bool elevatedCoreEnded = false;
};

// Never fails; every failure is logged.
QCoro::Task<Outcome> killOrphanedDesktopProcesses(Paths paths, bool allowElevation);

// Windows steps over the process table; only the elevated kill of survivors runs a program
// (an elevated taskkill through PowerShell, which raises the elevation prompt).
QCoro::Task<Outcome> killOrphanedWindowsProcesses(Paths paths, bool allowElevation,
                                                  core_process_table::CoreProcessTable& table);
process_runner::ProcessSpec elevatedKillSpec(const QStringList& pids);

// Linux: the process table.
struct LinuxProcess {
    qint64 pid = 0;
    QString exe;
    QStringList arguments;
    qint64 parentPid = 0;
};
QList<LinuxProcess> readLinuxProcessTable();
// The processes that are cores of this client and that no other live client started: a core
// whose parent is another live process of the client's program (`clientPath`) is that
// client's, however it looks.
QList<qint64> linuxStrayCores(const QList<LinuxProcess>& table, const Paths& paths, qint64 ownPid,
                              const QString& clientPath = {});
QCoro::Task<Outcome> killOrphanedLinuxProcesses(Paths paths);

// Whether path lies inside folder, comparing whole path segments.
bool isInsideFolder(const QString& path, const QString& folder, Qt::CaseSensitivity cs);

}  // namespace orphan_sweep
