/*
 * Decides which database file a core start uses by probing for locks, and deletes leftover files
 * on request. prepare waits for the preferred file, runs the caller's clean-up, waits again and
 * only then turns to other names. It holds no lock on its choice and remembers nothing, so the
 * caller keeps the returned path and hands it to clear.
 */
#include "services/singbox/cache_file.h"

#include "platform/app_logger.h"
#include "services/singbox/cache_lock_probe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace {
const app_logger::LogArea kLog("SingboxService");
}  // namespace

namespace cache_file {
namespace {

QString inFolder(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(QDir::fromNativeSeparators(folder) + QLatin1Char('/') + name);
}

}  // namespace

QString preferredName() { return QStringLiteral("cache.db"); }

QStringList sideFileNames() {
    return {QStringLiteral("cache.db-journal"), QStringLiteral("cache.db.lock"), QStringLiteral("cache.db-wal"),
            QStringLiteral("cache.db-shm")};
}

// The path is taken by value because the coroutine still needs it after suspending.
QCoro::Task<bool> waitFree(QString path, std::chrono::milliseconds limit) {
    const QDateTime deadline = QDateTime::currentDateTime().addMSecs(limit.count());
    while (true) {
        // Probing before looking at the deadline means a zero limit still gets one probe, and a
        // file freed during the last pause is noticed.
        if (!cache_lock_probe::isCacheFileLocked(path)) co_return true;
        if (QDateTime::currentDateTime() >= deadline) co_return false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(250);
        co_await timer;
    }
}

QCoro::Task<QString> prepare(QString folder, std::function<QCoro::Task<void>()> freeUp) {
    const QString preferred = inFolder(folder, preferredName());
    if (co_await waitFree(preferred, std::chrono::seconds(2))) co_return preferred;
    kLog.warning(QStringLiteral("cache.db is locked by another process, looking for a stray core"));
    try {
        // An empty freeUp is skipped, and a std::exception from it is only logged: the second wait
        // decides whether the file came free.
        if (freeUp) co_await freeUp();
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("orphan cleanup error: ") + QString::fromUtf8(e.what()));
    }
    if (co_await waitFree(preferred, std::chrono::seconds(3))) {
        kLog.info(QStringLiteral("the stray core has ended, cache.db is free"));
        co_return preferred;
    }
    const QStringList fallbacks{
        QStringLiteral("cache.2.db"), QStringLiteral("cache.3.db"),
        QStringLiteral("cache.") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".db")};
    // The name with the current milliseconds stands if every probe below reports a lock. With
    // cache.2.db locked and cache.3.db free, the loop picks cache.3.db.
    QString chosen = inFolder(folder, fallbacks.last());
    for (const QString& name : fallbacks) {
        const QString path = inFolder(folder, name);
        if (!cache_lock_probe::isCacheFileLocked(path)) {
            chosen = path;
            break;
        }
    }
    kLog.warning(QStringLiteral("cache.db is still locked, this start uses ") + QFileInfo(chosen).fileName());
    co_return chosen;
}

void clear(const QString& folder, const std::optional<QString>& activePath) {
    try {
        QStringList names{preferredName()};
        names += sideFileNames();
        if (activePath) {
            // Only the file name counts, so deletion stays inside folder: a path ending in
            // cache.2.db adds that name, one ending in cache.db adds nothing.
            const QString name = QFileInfo(QDir::fromNativeSeparators(*activePath)).fileName();
            if (name != preferredName()) names << name;
        }
        for (const QString& name : names) {
            QFile file(inFolder(folder, name));
            if (!file.exists()) continue;
            if (file.remove()) {
                kLog.info(QStringLiteral("removed stale ") + name);
            } else {
                kLog.debug(QStringLiteral("failed to remove ") + name + QStringLiteral(": ") + file.errorString());
            }
        }
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("_clearCacheFile error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace cache_file
