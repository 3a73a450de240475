/*
 * Works out the per-user folder anew on each call: the override if one is set, else the system's
 * location, which is then created and on Unix closed to others. A changed override counts from the
 * next call on, while paths handed out earlier still name the old folder.
 */
#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace app_paths {
namespace {

QMutex& mutex() {
    static QMutex m;
    return m;
}

QString& overrideDir() {
    static QString dir;
    return dir;
}

}  // namespace

QString appSupportDir() {
    QString dir;
    {
        // The lock covers only the copy, so the disk work runs without it.
        QMutexLocker lock(&mutex());
        dir = overrideDir();
    }
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
#ifdef Q_OS_UNIX
    // Also mends a folder an older run left open to others. On Windows the per-user folder
    // is private already.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = QFile::permissions(dir);
    // Permissions are written only when they differ: 0755 becomes 0700, and 0700 is left alone.
    if ((now & others) || (now & ownerOnly) != ownerOnly) QFile::setPermissions(dir, ownerOnly);
#endif
    return dir;
}

void setAppSupportDir(const QString& dir) {
    QMutexLocker lock(&mutex());
    overrideDir() = dir;
}

}  // namespace app_paths
