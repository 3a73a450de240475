#pragma once
// Real full disks for the cases that need one. A small tmpfs is mounted in the test
// program's own mount namespace, which its main enters while the process has one thread (so
// every thread and child process sees the mount, and nobody outside does); that takes root.
// A file-size limit needs nothing: writes that would grow a file past it fail.
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace test_support {

inline bool& privateMountsEntered() {
    static bool entered = false;
    return entered;
}

// For main, before anything starts a thread. Harmless where it is not allowed.
inline void enterPrivateMounts() {
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made from here on stay in this namespace instead of spreading to the system's.
    privateMountsEntered() = ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class SmallFileSystem {
public:
    // A tmpfs of `bytes` over the folder `at` (made when missing); also read-only on request.
    SmallFileSystem(const QString& at, qint64 bytes, bool readOnly = false) : m_at(at) {
        if (!privateMountsEntered()) {
            m_error = "the test program has no mount namespace of its own (it needs root)";
            return;
        }
        QDir().mkpath(at);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) !=
            0) {
            m_error = std::string("mount: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem() {
        if (m_mounted) ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

    // Takes up every byte that is left with one file; true once the file system is full.
    bool fill() {
        const QByteArray path = QFile::encodeName(QDir(m_at).filePath(QStringLiteral("filler")));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static const char chunk[4096] = {};
        for (;;) {
            const ssize_t n = ::write(fd, chunk, sizeof chunk);
            if (n > 0) continue;
            const bool full = n < 0 && errno == ENOSPC;
            ::close(fd);
            if (!full) return false;
            // The last page may have had room for less than a chunk.
            const int last = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            while (last >= 0 && ::write(last, chunk, 1) == 1) {
            }
            if (last >= 0) ::close(last);
            return true;
        }
    }
    // Gives the room back.
    void empty() { QFile::remove(QDir(m_at).filePath(QStringLiteral("filler"))); }

private:
    QString m_at;
    bool m_mounted = false;
    std::string m_error;
};

// While it lives, no file of this process grows past `bytes`: the write that would fails
// with EFBIG instead of the process being ended.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (m_set) ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_previous{};
    bool m_set = false;
    void (*m_previousHandler)(int) = nullptr;
};

}  // namespace test_support
