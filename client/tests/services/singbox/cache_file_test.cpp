/*
 * Checks how the cache database file is picked when another holder may have it locked, with real
 * files and real locks in a temporary directory. The lock probe is tried first on a missing file,
 * a probe file left behind and a held file. The tests of the choice then start from a held
 * cache.db: in one the callback releases it, in the other nothing does, and a further name has to
 * be taken and cleared.
 */
#include "services/singbox/cache_file.h"
#include "services/singbox/cache_lock_probe.h"

#include "support/task_wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Returns void because ASSERT_TRUE may stand only in such functions; a file that can't be opened
// ends this helper, not the calling test.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Holds the kind of lock a running core holds on its cache database.
class Holder {
public:
    // A flock lock belongs to the open file, not the process, so another open of the same path in
    // this test still conflicts with it. LOCK_NB makes a lock already taken fail the expectation
    // instead of hanging.
    explicit Holder(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~Holder() { release(); }
    // Closing the descriptor drops the lock. The -1 lets a test release early and the destructor
    // call this again without closing a reused descriptor number.
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

TEST(CacheLockProbe, DetectsAHolderAndRepairsAProbeLeftBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cache.db");
    EXPECT_FALSE(cache_lock_probe::isCacheFileLocked(path));
    touch(path + ".probe");
    EXPECT_FALSE(cache_lock_probe::isCacheFileLocked(path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + ".probe"));
    {
        Holder holder(path);
        EXPECT_TRUE(cache_lock_probe::isCacheFileLocked(path));
    }
    EXPECT_FALSE(cache_lock_probe::isCacheFileLocked(path));
    // A POSIX record lock counts as well (taken by a child, since a process never sees its own).
    const pid_t child = ::fork();
    // Record locks are not inherited through fork, so the child opens the file and locks it
    // itself. It holds the lock for 2 s, well past the parent's 300 ms wait, and _exit keeps it
    // from returning into the test, where QTemporaryDir would remove the directory.
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &lock);
        ::sleep(2);
        ::_exit(0);
    }
    ::usleep(300000);
    EXPECT_TRUE(cache_lock_probe::isCacheFileLocked(path));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(CacheFile, UsesCacheDbOnceFreedUp) {
    QTemporaryDir dir;
    Holder holder(dir.filePath("cache.db"));
    int freeUps = 0;
    const QString chosen = task_wait::run(cache_file::prepare(dir.path(), [&]() -> QCoro::Task<void> {
        ++freeUps;
        holder.release();
        co_return;
    }));
    EXPECT_EQ(chosen, QDir::toNativeSeparators(dir.filePath("cache.db")));
    EXPECT_EQ(freeUps, 1);

    // Free at once: no sweep.
    EXPECT_EQ(task_wait::run(cache_file::prepare(dir.path(),
                                                 [&]() -> QCoro::Task<void> {
                                                     ++freeUps;
                                                     co_return;
                                                 })),
              QDir::toNativeSeparators(dir.filePath("cache.db")));
    EXPECT_EQ(freeUps, 1);
}

TEST(CacheFile, FallsBackWhenStillHeldAndClearsTheFallback) {
    QTemporaryDir dir;
    Holder first(dir.filePath("cache.db"));
    Holder second(dir.filePath("cache.2.db"));
    QElapsedTimer clock;
    clock.start();
    const QString chosen = task_wait::run(cache_file::prepare(dir.path(), {}));
    EXPECT_EQ(chosen, QDir::toNativeSeparators(dir.filePath("cache.3.db")));
    // With both earlier names held and no callback to free them, the lower bound shows that the
    // fallback comes after a wait, not at once.
    EXPECT_GE(clock.elapsed(), 4500);
    first.release();
    second.release();

    for (const char* name : {"cache.db", "cache.db-journal", "cache.db.lock", "cache.db-wal", "cache.db-shm",
                             "cache.3.db", "cache.2.db", "other.db"})
        touch(dir.filePath(name));
    cache_file::clear(dir.path(), chosen);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), QStringList({"cache.2.db", "other.db"}));
}

}  // namespace
