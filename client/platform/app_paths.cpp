#include "platform/app_paths.h"

#include <QDir>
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
        QMutexLocker lock(&mutex());
        dir = overrideDir();
    }
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

void setAppSupportDir(const QString& dir) {
    QMutexLocker lock(&mutex());
    overrideDir() = dir;
}

}  // namespace app_paths
