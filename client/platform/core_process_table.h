#pragma once
// The running cores as the Windows process table shows them, for the sweep of stray cores:
// which are alive, which of them belong to this client, and ending one.
#include <QString>
#include <QStringList>

#include <memory>

namespace core_process_table {

struct Ownership {
    QString corePath;        // the client's own core executable
    QString daemonCorePath;  // the core program the privileged service runs
    QString dataFolder;      // the application-support folder
    QString clientPath;      // the client's program: cores another live process of it started are its own
};

class CoreProcessTable {
public:
    virtual ~CoreProcessTable() = default;
    // Process identifiers as decimal texts: those of "core.exe", then those of
    // "sing-box.exe", each once.
    virtual QStringList liveCores() = 0;
    // Those of the identifiers whose process runs our core or the service's, lies under the
    // data folder, or names that folder on its command line, and that no other live client
    // started.
    virtual QStringList ownCores(const QStringList& pids, const Ownership& ownership) = 0;
    // True once the process is gone; false when it may not be ended (it runs with higher
    // rights) or ending failed.
    virtual bool end(const QString& pid) = 0;
};

// The Win32 process table (platform/windows/qt).
std::unique_ptr<CoreProcessTable> makeWindowsTable();

}  // namespace core_process_table
