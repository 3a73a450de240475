/*
 * Finds core processes that belong to this client but have lost their owner, and ends them. The
 * desktop entry point picks the platform's path and turns an exception into a log line and an
 * empty Outcome. On Windows the process table lists, matches and ends the cores, and what survives
 * may get one elevated kill. On Linux a snapshot of /proc is taken first, linuxStrayCores picks
 * the strays from it without touching the system, and the picked ones get SIGKILL.
 */
#include "services/singbox/orphan_sweep.h"

#include "platform/app_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace {
const app_logger::LogArea kLog("SingboxService");
}  // namespace

namespace orphan_sweep {
namespace {

bool isDecimal(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// The separator makes a prefix test respect whole segments: without it "/data/app2/core" would
// count as inside "/data/app". A root folder that already ends in one is left as it is.
QString withTrailingSeparator(const QString& folder, QChar separator) {
    if (folder.isEmpty() || folder.endsWith(separator)) return folder;
    return folder + separator;
}

#ifndef Q_OS_WIN
// Suspends only the calling coroutine; the event loop keeps running. The timer lives in the
// coroutine frame until it fires.
QCoro::Task<void> pause(std::chrono::milliseconds ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}
#endif

}  // namespace

// Both paths are cleaned before the comparison, so "/data/app/../x/core" becomes "/data/x/core"
// and is not inside "/data/app". The folder itself is not inside itself either, since the prefix
// ends in a slash; callers that want to accept it must compare for equality too. An empty folder
// contains nothing.
bool isInsideFolder(const QString& path, const QString& folder, Qt::CaseSensitivity cs) {
    if (folder.isEmpty()) return false;
    // Windows paths are compared on every host (the command builders are tested here).
    const QString p = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString f = QDir::cleanPath(QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return p.startsWith(withTrailingSeparator(f, QLatin1Char('/')), cs);
}

// For PIDs 12 and 34 the argument list reads '/F','/PID','12','/PID','34', so one prompt covers
// them all. The list must not be empty, or the command would end in a stray comma. -Wait holds
// PowerShell until taskkill has ended, so the caller can list the processes again straight
// afterwards; the timeout therefore also covers the time the user takes to answer the prompt.
process_runner::ProcessSpec elevatedKillSpec(const QStringList& pids) {
    QStringList items;
    for (const QString& pid : pids) items << QStringLiteral("'/PID','") + pid + QStringLiteral("'");
    process_runner::ProcessSpec job;
    job.program = QStringLiteral("powershell");
    job.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                     QStringLiteral("Start-Process taskkill -ArgumentList '/F',") + items.join(QLatin1Char(',')) +
                         QStringLiteral(" -Verb RunAs -WindowStyle Hidden -Wait")};
    job.timeout = std::chrono::seconds(60);
    return job;
}

QCoro::Task<Outcome> killOrphanedWindowsProcesses(Paths paths, bool allowElevation,
                                                  core_process_table::CoreProcessTable& table) {
    Outcome outcome;
    const QStringList live = table.liveCores();
    if (live.isEmpty()) co_return outcome;

    const QStringList strays = table.ownCores(
        live, {paths.corePath, paths.daemonCorePath, paths.dataFolder, QCoreApplication::applicationFilePath()});
    if (strays.isEmpty()) co_return outcome;
    kLog.warning(QStringLiteral("orphaned core detected (PID ") + strays.join(QLatin1Char(',')) +
                 QStringLiteral("), cleaning up"));

    QStringList failed;
    for (const QString& pid : strays) {
        if (table.end(pid)) {
            kLog.debug(QStringLiteral("killed orphaned PID ") + pid);
        } else {
            failed << pid;
        }
    }
    if (failed.isEmpty()) co_return outcome;

    // A failed end may only mean that the process went away by itself in the meantime. Listing
    // again keeps the prompt for those still there: with 12 and 34 failed and only 34 alive,
    // elevation is asked for 34 alone.
    const QStringList alive = table.liveCores();
    QStringList survivors;
    for (const QString& pid : failed) {
        if (alive.contains(pid)) survivors << pid;
    }
    if (survivors.isEmpty()) co_return outcome;
    if (!allowElevation) {
        kLog.warning(QStringLiteral("elevated orphan core alive (PID ") + survivors.join(QLatin1Char(',')) +
                     QStringLiteral("), cleanup deferred to next launch"));
        co_return outcome;
    }
    kLog.warning(QStringLiteral("elevated orphan core detected (PID ") + survivors.join(QLatin1Char(',')) +
                 QStringLiteral("), requesting UAC cleanup"));
    try {
        co_await process_runner::runner().run(elevatedKillSpec(survivors));
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("elevated cleanup attempt failed: ") + QString::fromUtf8(e.what()));
    }
    // Success is judged by the process list and not by the result of the run, so a declined
    // prompt, a timeout and a failed start are all handled alike. One remaining survivor is enough
    // to leave elevatedCoreEnded false.
    const QStringList after = table.liveCores();
    for (const QString& pid : survivors) {
        if (after.contains(pid)) {
            kLog.warning(QStringLiteral("elevated orphan survived (UAC declined?)"));
            co_return outcome;
        }
    }
    kLog.info(QStringLiteral("elevated orphan core cleaned up"));
    outcome.elevatedCoreEnded = true;
    co_return outcome;
}

QList<LinuxProcess> readLinuxProcessTable() {
    QList<LinuxProcess> table;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // /proc also holds folders that are no processes, such as "sys" and "net"; process folders
        // have purely decimal names.
        if (!isDecimal(entry)) continue;
        LinuxProcess process;
        process.pid = entry.toLongLong();
        process.exe = QFile::symLinkTarget(proc.filePath(entry + QStringLiteral("/exe")));
        // Linux appends this 10-character suffix when the executable was removed or replaced while
        // it ran. Cutting it lets a core from before an update still match its path.
        if (process.exe.endsWith(QStringLiteral(" (deleted)"))) process.exe.chop(10);
        QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // Arguments are separated by NUL with one after the last, so the split yields an empty
            // tail that is dropped here, along with any argument that is itself empty.
            for (const QByteArray& arg : cmdline.readAll().split('\0')) {
                if (!arg.isEmpty()) process.arguments << QString::fromLocal8Bit(arg);
            }
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            // Reading starts after the last closing parenthesis: "42 (a) b) S 1 ..." leaves "S 1
            // ...", so field 0 is the state and field 1 the parent PID. Counting from the start
            // would go wrong on names with spaces.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
            if (fields.size() > 1) process.parentPid = fields[1].toLongLong();
        }
        // Without a readable executable link, as for kernel threads or processes of other users,
        // there is nothing to match on, so the process is left out.
        if (!process.exe.isEmpty()) table << process;
    }
    return table;
}

// Works in two passes because a parent may come after its child in the table: the live clients are
// collected first, then each process is tested by image name, parent and finally paths.
QList<qint64> linuxStrayCores(const QList<LinuxProcess>& table, const Paths& paths, qint64 ownPid,
                              const QString& clientPath) {
    QSet<QString> images{QStringLiteral("core.exe"), QStringLiteral("sing-box.exe"), QStringLiteral("sing-box")};
    if (!paths.corePath.isEmpty()) images.insert(QFileInfo(paths.corePath).fileName());
    const QString folder = QDir::cleanPath(paths.dataFolder);
    // Another client that runs on this folder (a second start before it handed over, an
    // older version without the one-client guard) still owns the core it started; a client
    // that ended leaves its core to the system's reaper, which is no client.
    QSet<qint64> liveClients;
    if (!clientPath.isEmpty()) {
        for (const LinuxProcess& process : table)
            if (process.pid != ownPid && process.exe == clientPath) liveClients.insert(process.pid);
    }
    QList<qint64> strays;
    for (const LinuxProcess& process : table) {
        // The image name is a gate before the path tests. An editor that has a file of the data
        // folder open would pass the argument test below, but is no core and must not be killed.
        if (process.pid == ownPid || !images.contains(QFileInfo(process.exe).fileName())) continue;
        if (liveClients.contains(process.parentPid)) {
            kLog.debug(QStringLiteral("core PID ") + QString::number(process.pid) +
                       QStringLiteral(" belongs to the live client PID ") + QString::number(process.parentPid) +
                       QStringLiteral(", left alone"));
            continue;
        }
        bool ours = (!paths.corePath.isEmpty() && process.exe == paths.corePath) ||
                    (!paths.daemonCorePath.isEmpty() && process.exe == paths.daemonCorePath) ||
                    isInsideFolder(process.exe, folder, Qt::CaseSensitive);
        // A core started from elsewhere still counts as ours when an argument names the data
        // folder or something in it, such as a configuration path. The first argument is skipped
        // because it is the program's own name.
        for (const QString& arg : process.arguments.mid(1)) {
            if (ours) break;
            ours =
                !folder.isEmpty() && (QDir::cleanPath(arg) == folder || isInsideFolder(arg, folder, Qt::CaseSensitive));
        }
        if (ours) strays << process.pid;
    }
    return strays;
}

QCoro::Task<Outcome> killOrphanedLinuxProcesses(Paths paths) {
    Outcome outcome;
#ifndef Q_OS_WIN
    const QList<qint64> strays = linuxStrayCores(readLinuxProcessTable(), paths, QCoreApplication::applicationPid(),
                                                 QCoreApplication::applicationFilePath());
    if (strays.isEmpty()) co_return outcome;
    QStringList text;
    for (qint64 pid : strays) text << QString::number(pid);
    kLog.warning(QStringLiteral("orphaned core detected (PID ") + text.join(QLatin1Char(',')) +
                 QStringLiteral("), cleaning up"));
    QStringList refused;
    for (qint64 pid : strays) {
        // EPERM means the process exists but runs with other rights, so it is reported as still
        // alive. Other failures are passed over, chiefly a process that ended after the snapshot
        // was taken.
        if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
            kLog.debug(QStringLiteral("killed orphaned PID ") + QString::number(pid));
        } else if (errno == EPERM) {
            refused << QString::number(pid);
        }
    }
    if (!refused.isEmpty()) {
        kLog.warning(QStringLiteral("elevated orphan core alive (PID ") + refused.join(QLatin1Char(',')) +
                     QStringLiteral("), cleanup deferred to next launch"));
    }
    // Give the kernel a moment to release the ended cores' files and ports.
    co_await pause(std::chrono::milliseconds(50));
#else
    Q_UNUSED(paths);
#endif
    co_return outcome;
}

QCoro::Task<Outcome> killOrphanedDesktopProcesses(Paths paths, bool allowElevation) {
    try {
#ifdef Q_OS_WIN
        // The sweep takes the table by reference and may suspend, so this frame must own the table
        // until the awaited call returns.
        const auto table = core_process_table::makeWindowsTable();
        co_return co_await killOrphanedWindowsProcesses(paths, allowElevation, *table);
#else
        Q_UNUSED(allowElevation);
        co_return co_await killOrphanedLinuxProcesses(paths);
#endif
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("orphan cleanup error: ") + QString::fromUtf8(e.what()));
    }
    co_return Outcome{};
}

}  // namespace orphan_sweep
