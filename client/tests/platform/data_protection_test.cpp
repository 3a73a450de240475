/*
 * Checks how credentials are kept on disk: files replaced as a whole, file and folder modes that
 * shut out other users, and the protector that seals a value under a key file. Modes are read back
 * with stat, not taken from the calls' results. The protector tests build several protectors,
 * since the key belongs to the folder and not to the object: the same folder must open an earlier
 * blob, while another folder or a removed key file must not.
 */
#include "platform/data_protection.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "support/temp_app_dir.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

using namespace std::string_literals;

namespace {

// A failed stat gives 0, which is none of the modes expected below, so a missing file fails the
// check.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Goes through UTF-16, which std::filesystem::path converts to its native form itself.
std::filesystem::path fsPath(const QString& dir) { return std::filesystem::path(dir.toStdU16String()); }

}  // namespace

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFiles) {
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("sub/a.json"));
    // The first content is longer on purpose. Written over it in place without truncation,
    // "second" would leave "secondversion, longer".
    ASSERT_TRUE(atomic_file::writeFile(path, "first version, longer"));
    ASSERT_TRUE(atomic_file::writeFile(path, "second"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.json")});
}

TEST(AtomicFile, FailureKeepsOldContentAndReportsError) {
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("keep.json"));
    ASSERT_TRUE(atomic_file::writeFile(path, "old"));
    // A target that is a folder cannot be replaced.
    const QString folder = dir.file(QStringLiteral("folder"));
    QDir().mkpath(folder);
    QString error;
    // The failing target is a different path from keep.json, so this also shows that a refused
    // write does not disturb its neighbour in the same folder.
    EXPECT_FALSE(atomic_file::writeFile(folder, "new", &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST(AtomicFile, CredentialFilesAreOwnerOnly) {
    // Every client file holds a credential in some form: the plain core configuration, the
    // sealed preferences, the key. None may be readable by another local user, also when an
    // older, wider file is replaced.
    struct Case {
        const char* name;
        // Without a value the overload that takes no access is called, so the default itself is
        // checked and not just the explicit owner-only choice.
        std::optional<atomic_file::Access> access;
        unsigned before;  // 0: no file yet
        unsigned after;
    } cases[] = {
        {"default, new file", std::nullopt, 0, 0600},
        {"default over a 0644 file", std::nullopt, 0644, 0600},
        {"owner-only, new file", atomic_file::Access::ownerOnly, 0, 0600},
        {"owner-only over a 0666 file", atomic_file::Access::ownerOnly, 0666, 0600},
        {"owner-only rewritten", atomic_file::Access::ownerOnly, 0600, 0600},
    };
    for (const auto& c : cases) {
        TempAppDir dir;
        const QString path = dir.file(QStringLiteral("f"));
        if (c.before) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            // The mode is set after creation, as a umask of 022 would turn a requested 0666 into
            // 0644 and the case would start from a narrower file than it names.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.before), 0);
        }
        const bool written =
            c.access ? atomic_file::writeFile(path, "secret", *c.access) : atomic_file::writeFile(path, "secret");
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(modeOf(path), c.after) << c.name;
    }
}

TEST(AppPaths, SupportFolderIsOwnerOnly) {
    QTemporaryDir root;
    // 0 stands for a folder that does not exist yet. The others exist beforehand, and 0755 and
    // 0777 have to be narrowed to 0700.
    for (const unsigned before : {0u, 0755u, 0777u, 0700u}) {
        // The mode is written in base 8, so 0755 gives "support-755" and each round has a folder
        // of its own.
        const QString folder = root.filePath(QStringLiteral("support-%1").arg(before, 0, 8));
        if (before) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), before), 0);
        }
        app_paths::setAppSupportDir(folder);
        EXPECT_EQ(app_paths::appSupportDir(), folder);
        EXPECT_EQ(modeOf(folder), 0700u) << "was " << std::oct << before;
    }
    // The setting outlives this test while root is deleted at its end, so it must not go on naming
    // a folder in there.
    app_paths::setAppSupportDir({});
}

TEST(LinuxDataProtection, RoundTripsUnderAnOwnerOnlyKeyFile) {
    TempAppDir dir;
    auto p = data_protection::makeSystemProtector(fsPath(dir.path()));
    // The s suffix keeps all 8 bytes, including the zero byte and 0xff. Built from a plain C
    // string, the secret would end after "tok" and the test would miss a protector that cuts at a
    // zero.
    const std::string secret = "tok\0en-\xff"s, plainEmpty;
    const auto blob = p->protect(secret);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->find(secret), std::string::npos);
    EXPECT_NE(p->protect(secret), blob) << "each protection draws a fresh nonce";
    EXPECT_EQ(p->unprotect(*blob), secret);
    // An empty value has to come back as an empty string, which is different from the nullopt of a
    // refused blob.
    EXPECT_EQ(p->unprotect(*p->protect(plainEmpty)), plainEmpty);

    const QString keyFile = dir.file(QStringLiteral("data_protection.key"));
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(modeOf(keyFile), 0600);

    // A second protector over the same folder (the next start) reads the same key.
    EXPECT_EQ(data_protection::makeSystemProtector(fsPath(dir.path()))->unprotect(*blob), secret);
}

TEST(LinuxDataProtection, RejectsWhatDoesNotAuthenticate) {
    TempAppDir dir;
    auto p = data_protection::makeSystemProtector(fsPath(dir.path()));
    const std::string blob = *p->protect("credential");
    std::string flipped = blob;
    // One changed bit leaves the length as it was, so a length check alone would not notice it.
    // The middle and the last byte are changed in separate copies.
    flipped[flipped.size() / 2] ^= 0x01;
    std::string badTag = blob;
    badTag.back() ^= 0x80;
    const std::string cases[] = {flipped, badTag,       blob.substr(0, blob.size() - 1),
                                 "",      "credential", std::string(40, '\0')};
    // Refusal is a return value: none of these inputs may throw, the empty one and the plain text
    // that was never protected included.
    for (const auto& c : cases) EXPECT_EQ(p->unprotect(c), std::nullopt);

    // Under another user's (another folder's) key the blob does not open either.
    TempAppDir other;
    EXPECT_EQ(data_protection::makeSystemProtector(fsPath(other.path()))->unprotect(blob), std::nullopt);
    // Nor once the key file is gone: a new key protects new values only.
    TempAppDir third;
    auto q = data_protection::makeSystemProtector(fsPath(third.path()));
    const std::string old = *q->protect("x");
    QFile::remove(third.file(QStringLiteral("data_protection.key")));
    // A new protector is built after the removal, since q was made while the old key file was
    // still there. The last line shows that r works, so the nullopt before it comes from the
    // changed key.
    auto r = data_protection::makeSystemProtector(fsPath(third.path()));
    EXPECT_EQ(r->unprotect(old), std::nullopt);
    EXPECT_EQ(r->unprotect(*r->protect("y")), "y");
}
