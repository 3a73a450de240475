// The one atomic write on real full disks: a small tmpfs with no room left, and a file-size
// limit. Every step's failure must end the write with the old file whole and say so.
#include "platform/atomic_file.h"
#include "support/small_file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

namespace {

// An unreadable file yields a marker text instead of empty bytes, so a missing file can't pass for
// one whose content is empty, and a failed comparison shows at once that the file could not be
// opened.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are included so that a leftover temporary file counts even under a dot
// name. Folders are not listed. Sorting by name lets two listings be compared with ==.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Returns 0 when stat fails. The mask keeps the setuid, setgid and sticky bits along with the
// permissions, so a stray special bit would also break a comparison.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

enum class Full { tmpfs, sizeLimit };

TEST(AtomicFile, AFullDiskFailsTheWriteAndLeavesTheOldFileWhole) {
    struct Case {
        const char* name;
        Full full;
        qsizetype size;  // of the new content: within and beyond the size a file buffers
        bool keepPrevious;
    } cases[] = {
        {"full tmpfs, small write", Full::tmpfs, 300, false},
        {"full tmpfs, large write", Full::tmpfs, 64 * 1024, false},
        {"full tmpfs, small write keeping the previous file", Full::tmpfs, 300, true},
        {"file-size limit, small write", Full::sizeLimit, 300, false},
        {"file-size limit, large write", Full::sizeLimit, 64 * 1024, false},
        {"file-size limit, keeping the previous file", Full::sizeLimit, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // In the size-limit cases nothing here creates this folder: the first writeFile has to
        // make it on the way to the file.
        const QString folder = dir.filePath(QStringLiteral("data"));
        // Declared after dir and therefore destroyed before it, while the folder it was given
        // still exists.
        std::unique_ptr<test_support::SmallFileSystem> disk;
        if (c.full == Full::tmpfs) {
            disk = std::make_unique<test_support::SmallFileSystem>(folder, 128 * 1024);
            if (!disk->mounted()) {
                // A failure followed by continue, not an ASSERT, so that the size-limit cases
                // still run on a machine where the small file system can't be set up.
                ADD_FAILURE() << "no small file system: " << disk->error();
                continue;
            }
        }
        const QString path = QDir(folder).filePath(QStringLiteral("preferences.json"));
        const QString previous = path + QStringLiteral(".last-good");
        const QByteArray old = R"({"auth_token":"sealed","selected_node":"HK 01"})";
        ASSERT_TRUE(atomic_file::writeFile(path, old));
        const QStringList before = filesIn(folder);

        QString error;
        bool written = false;
        const QByteArray fresh(c.size, 'x');
        {
            // The limit lives only in this block. If it lasted longer, the write that must succeed
            // at the end of the loop would hit it too.
            std::unique_ptr<test_support::FileSizeLimit> limit;
            if (c.full == Full::tmpfs) {
                ASSERT_TRUE(disk->fill());
            } else {
                // 200 bytes lie between the two contents: the 47 bytes of the old file fit, the
                // smallest new content of 300 does not. A kept copy of the old file alone would
                // therefore not run into the limit.
                limit = std::make_unique<test_support::FileSizeLimit>(200);
                ASSERT_TRUE(limit->set());
            }
            written = c.keepPrevious ? atomic_file::writeFileKeepingPrevious(path, previous, fresh,
                                                                             atomic_file::Access::ownerOnly, &error)
                                     : atomic_file::writeFile(path, fresh, &error);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(QStringLiteral("write"))) << error.toStdString();
        EXPECT_EQ(readAll(path), old);
        // No temporary file stays behind, and no kept copy appears.
        QStringList after = filesIn(folder);
        // The file that used up the space is not the writer's doing, so it is taken out of the
        // listing. In the size-limit cases there is none and the call changes nothing.
        after.removeAll(QStringLiteral("filler"));
        EXPECT_EQ(after, before);

        // With room again, the same write goes through.
        if (disk) disk->empty();
        EXPECT_TRUE(atomic_file::writeFile(path, fresh, &error)) << error.toStdString();
        EXPECT_EQ(readAll(path), fresh);
    }
}

TEST(AtomicFile, TheReplacedVersionIsKeptBesideIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QString previous = dir.filePath(QStringLiteral("preferences.json.last-good"));
    // Each call must succeed; the callers then look only at what the two files hold. The kept copy
    // is one version behind: after v1, v2, v3 the file holds v3 and the copy v2.
    const auto write = [&](const QByteArray& bytes) {
        QString error;
        const bool ok =
            atomic_file::writeFileKeepingPrevious(path, previous, bytes, atomic_file::Access::ownerOnly, &error);
        EXPECT_TRUE(ok) << error.toStdString();
    };
    // The first write has nothing to keep.
    write("v1");
    EXPECT_FALSE(QFile::exists(previous));
    write("v2");
    EXPECT_EQ(readAll(previous), "v1");
    write("v3");
    EXPECT_EQ(readAll(path), "v3");
    EXPECT_EQ(readAll(previous), "v2");
    // The copy holds what the file held a moment ago, so it needs the same owner-only mode.
    EXPECT_EQ(modeOf(previous), 0600u);
    EXPECT_EQ(filesIn(dir.path()), QStringList({"preferences.json", "preferences.json.last-good"}));

    // When the old version cannot be kept, nothing is replaced.
    QFile::remove(previous);
    // A folder with something in it blocks the place of the kept copy: a file can't be renamed
    // over it. The copy has to be removed first, since mkpath fails where a file of that name
    // exists.
    ASSERT_TRUE(QDir().mkpath(previous + QStringLiteral("/held")));
    QString error;
    EXPECT_FALSE(atomic_file::writeFileKeepingPrevious(path, previous, "v4", atomic_file::Access::ownerOnly, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), "v3");
    // The blocking folder does not show here because filesIn lists files only. One name means that
    // the refused write left no temporary file.
    EXPECT_EQ(filesIn(dir.path()), QStringList({"preferences.json"}));
}

TEST(AtomicFile, TheUsualAccessKeepsTheModeOfTheFileItReplaces) {
    // A replaced program stays executable, a new file takes the usual mode.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("core.exe"));
    QFile old(program);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    // Set by chmod after creation, because the mode given by open() depends on the umask of
    // whoever runs the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    ASSERT_TRUE(atomic_file::writeFile(program, "new core", atomic_file::Access::standard));
    EXPECT_EQ(modeOf(program), 0755u);

    // The umask can only be read by setting it, so it is changed and put back at once. It belongs
    // to the whole process.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString fresh = dir.filePath(QStringLiteral("tovra.desktop"));
    ASSERT_TRUE(atomic_file::writeFile(fresh, "[Desktop Entry]\n", atomic_file::Access::standard));
    // With a umask of 022 this is 0644, with 077 it is 0600.
    EXPECT_EQ(modeOf(fresh), 0666u & ~unsigned(mask));
}

}  // namespace
