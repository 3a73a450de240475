/*
 * Finds core processes, picks out the ones that belong to this client and ends them, all through
 * the win_native layer. Pids travel as decimal text and are turned back into numbers only to end a
 * process. The table keeps no state between calls, so a list of pids is only as fresh as the call
 * that made it.
 */
#include "platform/core_process_table.h"

#include "platform/windows/native_layer_win.h"

#include <algorithm>

namespace core_process_table {
namespace {

class Win32Table final : public CoreProcessTable {
public:
    QStringList liveCores() override {
        QStringList pids;
        // One image name at a time, so the client's copies come first.
        for (const auto& image : win_native::coreImageNames()) {
            for (const auto& process : win_native::processesByImage({image})) {
                const QString pid = QString::number(process.pid);
                if (!pids.contains(pid)) pids << pid;
            }
        }
        return pids;
    }

    QStringList ownCores(const QStringList& pids, const Ownership& ownership) override {
        win_native::CoreOwnership owner;
        owner.corePath = ownership.corePath.toStdWString();
        owner.daemonCorePath = ownership.daemonCorePath.toStdWString();
        owner.dataFolder = ownership.dataFolder.toStdWString();
        owner.clientPath = ownership.clientPath.toStdWString();
        QStringList ours;
        // The processes are listed afresh: a pid that has ended since it was collected drops out,
        // and ownership is judged on the process that holds the pid now.
        for (const auto& process : win_native::processesByImage(win_native::coreImageNames())) {
            const QString pid = QString::number(process.pid);
            if (pids.contains(pid) && win_native::isOwnCore(process, owner) && !ours.contains(pid)) ours << pid;
        }
        // In the order they were asked for.
        std::sort(ours.begin(), ours.end(),
                  [&pids](const QString& a, const QString& b) { return pids.indexOf(a) < pids.indexOf(b); });
        // For pids 30, 10, 20 where the walk finds 10 and then 30, this gives 30, 10. Each entry
        // came from pids, so indexOf finds it.
        return ours;
    }

    bool end(const QString& pid) override {
        const auto result = win_native::endProcess(static_cast<DWORD>(pid.toULong()));
        // Gone counts as success too: a core that exited before the call leaves nothing to end.
        return result == win_native::EndResult::Ended || result == win_native::EndResult::Gone;
    }
};

}  // namespace

std::unique_ptr<CoreProcessTable> makeWindowsTable() { return std::make_unique<Win32Table>(); }

}  // namespace core_process_table
