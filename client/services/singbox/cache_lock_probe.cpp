#include "services/singbox/cache_lock_probe.h"

#include <QFile>

#ifdef Q_OS_WIN
#include "platform/windows/cache_probe.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace cache_lock_probe {
namespace {

#ifndef Q_OS_WIN
// Either kind of advisory lock counts: flock() and fcntl() locks do not see each other.
bool heldByAnotherProcess(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        locked = errno == EWOULDBLOCK;
    } else {
        ::flock(fd, LOCK_UN);
    }
    if (!locked) {
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &query) == 0) locked = query.l_type != F_UNLCK;
    }
    ::close(fd);
    return locked;
}
#endif

}  // namespace

bool isCacheFileLocked(const QString& path) {
    const QString probe = path + QStringLiteral(".probe");
    // A probe left behind by a crash in the middle of a probe is the cache itself.
    if (!QFile::exists(path) && QFile::exists(probe)) QFile::rename(probe, path);
    if (!QFile::exists(path)) return false;
#ifdef Q_OS_WIN
    return win_cache_probe::isHeldOpen(path.toStdWString());
#else
    return heldByAnotherProcess(path);
#endif
}

}  // namespace cache_lock_probe
