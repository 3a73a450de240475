#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace atomic_file {
namespace {

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool writeFile(const QString& path, const QByteArray& data, QString* error) {
    return writeFile(path, data, Access::ownerOnly, error);
}

bool writeFile(const QString& path, const QByteArray& data, Access access, QString* error) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(error, QStringLiteral("cannot create folder %1").arg(info.absolutePath()));
    QSaveFile file(path);
    // Rename over the target even where the platform would rather write in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return fail(error, file.errorString());
    // The temporary file is what becomes the target, so its mode is set before any byte of
    // a credential reaches it (an older target's wider mode would otherwise be copied).
    if (access == Access::ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(error, text);
    }
    if (file.write(data) != data.size()) {
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(error, text);
    }
    // commit() flushes, syncs to disk and renames; on failure the temporary file is removed
    // and the old content stays.
    if (!file.commit()) return fail(error, file.errorString());
    return true;
}

}  // namespace atomic_file
