/*
 * Carries a write from Qt's types to the plain C++ of atomic_replace. The public functions all end
 * in write, which creates the folder, sets the options and calls replace; a failure returns false,
 * with a message if the caller gave a place for it.
 */
#include "platform/atomic_file.h"

#include "platform/atomic_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace atomic_file {
namespace {

std::filesystem::path systemPath(const QString& path) {
#ifdef Q_OS_WIN
    // The wide form keeps names outside the local code page intact; elsewhere encodeName gives the
    // bytes the file system uses.
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

bool write(const QString& path, const QString& previousPath, const QByteArray& data, Access access, QString* error) {
    const QFileInfo info(path);
    // replace needs an existing folder, so this has to come first.
    if (!QDir().mkpath(info.absolutePath())) {
        if (error) *error = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        return false;
    }
    atomic_replace::Options options;
    options.ownerOnly = access == Access::ownerOnly;
    // An empty previousPath must leave keepPreviousAs empty, which tells replace to keep nothing.
    if (!previousPath.isEmpty()) options.keepPreviousAs = systemPath(QFileInfo(previousPath).absoluteFilePath());
    std::string failure;
    // The view borrows the bytes of data without copying and carries their size, so zero bytes
    // inside are written too.
    if (atomic_replace::replace(systemPath(info.absoluteFilePath()),
                                std::string_view(data.constData(), static_cast<size_t>(data.size())), options,
                                &failure))
        return true;
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromStdString(failure));
    return false;
}

}  // namespace

// A caller that names no access gets the stricter one.
bool writeFile(const QString& path, const QByteArray& data, QString* error) {
    return writeFile(path, data, Access::ownerOnly, error);
}

bool writeFile(const QString& path, const QByteArray& data, Access access, QString* error) {
    return write(path, QString(), data, access, error);
}

bool writeFileKeepingPrevious(const QString& path, const QString& previousPath, const QByteArray& data, Access access,
                              QString* error) {
    return write(path, previousPath, data, access, error);
}

}  // namespace atomic_file
