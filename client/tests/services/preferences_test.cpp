/*
 * Exercises the settings store: typed values live in memory, change at once, and go to a JSON file
 * through a single background writer, with an earlier version kept beside it. A setter returns a
 * handle whose written() tells whether the file took the change, and resetForTesting() stands for
 * a restart that reads the disk again. The helpers listen for reported trouble, hold the writer at
 * its start, or refuse protection. The tests damage, block or fill the disk and then compare the
 * values in memory, the bytes on disk and what the user was told.
 */
#include "services/preferences.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "services/app_exit.h"
#include "services/crypto_helper.h"
#include "services/off_loop.h"
#include "support/small_file_system.h"
#include "support/temp_app_dir.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stands in for a protection whose key is gone or that belongs to someone else.
class RefusingProtector final : public data_protection::Protector {
public:
    std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> unprotect(std::string_view) override { return std::nullopt; }
};

// What the store told the user of, as the shell hears it on the main thread.
class TroubleHeard {
public:
    TroubleHeard() {
        // The lambda holds a bare pointer to this object, so the destructor has to take the
        // listener out again.
        Preferences::setTroubleListener([this](Preferences::Trouble t) { m_heard.push_back(t); });
    }
    ~TroubleHeard() { Preferences::setTroubleListener(nullptr); }
    std::vector<Preferences::Trouble> heard() {
        // Reports are delivered through the main thread's event queue, so they are fetched before
        // looking. The list is never cleared: later calls return the earlier reports too.
        QCoreApplication::processEvents();
        return m_heard;
    }

private:
    std::vector<Preferences::Trouble> m_heard;
};

// Holds each write of the store at its start (before it reads the store) until let go, and
// keeps the thread every write ran on.
class HeldWriter {
public:
    HeldWriter() {
        off_loop::seams::setObserver([this](const char* what) {
            // The observer hears of other background work too; comparing the text lets that pass
            // without being held or counted.
            if (std::string_view(what) != Preferences::kWriteWork) return;
            std::unique_lock lock(m_mutex);
            // The thread is recorded before the wait, so begun() can see a write that is still
            // held.
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
            // The wait gives up the mutex, which lets the test thread call begun() and release().
            // Once let go, later writes are still recorded but pass straight through.
            m_changed.wait(lock, [this] { return !m_holding; });
        });
    }
    ~HeldWriter() {
        // Let go first, since waiting for a held write would hang. The observer goes last, when no
        // write is left that might be using this object.
        release();
        Preferences::instance().waitForWrites();
        off_loop::seams::setObserver(nullptr);
    }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    // Whether that many writes have begun; the bound only stops a hang.
    bool begun(size_t writes) {
        std::unique_lock lock(m_mutex);
        // Returns the condition's final value, so a timeout shows as false and fails the caller's
        // assertion instead of blocking the run.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_threads.size() >= writes; });
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    std::vector<std::thread::id> threads() {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = true;
    std::vector<std::thread::id> m_threads;
};

QStringList damagedCopies(const QString& folder) {
    // The star after json also takes in the copy beside the main file, so damaged versions of both
    // are listed. Names come sorted, which lets two listings be compared directly.
    return QDir(folder).entryList({QStringLiteral("preferences.json*.damaged-*")}, QDir::Files);
}

}  // namespace

TEST(Preferences, TypedValuesSurviveARestartAndKeepTheirTypes) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    prefs.setString(QStringLiteral("locale"), QStringLiteral("zh-HK 中文"));
    prefs.setBool(QStringLiteral("allow_lan"), true);
    prefs.setInt(QStringLiteral("offline_cache_saved_at"), 1765800000123);
    prefs.setString(QStringLiteral("gone"), QStringLiteral("x"));
    prefs.remove(QStringLiteral("gone"));

    // None of the changes above was waited for, so the reset must let pending writes finish before
    // it forgets the values.
    Preferences::resetForTesting();  // the next start reads the file again
    EXPECT_EQ(prefs.getString(QStringLiteral("locale")), QStringLiteral("zh-HK 中文"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("allow_lan")), true);
    EXPECT_EQ(prefs.getInt(QStringLiteral("offline_cache_saved_at")), 1765800000123);
    EXPECT_FALSE(prefs.contains(QStringLiteral("gone")));
    // A value read as another type is absent, not converted.
    EXPECT_EQ(prefs.getInt(QStringLiteral("locale")), std::nullopt);
    EXPECT_EQ(prefs.getString(QStringLiteral("allow_lan")), std::nullopt);
    EXPECT_EQ(prefs.getBool(QStringLiteral("missing")), std::nullopt);
}

TEST(Preferences, ADamagedFileIsSetAsideAndTheLastGoodCopyRead) {
    const QByteArray good = R"({"auth_token":"sealed","selected_node":"HK 01"})";
    struct Case {
        const char* name;
        std::optional<QByteArray> main;
        std::optional<QByteArray> lastGood;
        // What the store then holds; none: it starts empty.
        std::optional<QString> node;
        // True only where files were found and none could be read. Recovery from the copy is
        // silent, and so is a first start, where nothing was lost.
        bool toldNotRecovered;
    } cases[] = {
        {"cut short", QByteArray(R"({"auth_token":"sealed","selec)"), std::nullopt, std::nullopt, true},
        {"garbage", QByteArray("\xff\xfe\x00garbage", 10), std::nullopt, std::nullopt, true},
        {"empty", QByteArray(), std::nullopt, std::nullopt, true},
        {"a JSON array", QByteArray(R"(["HK 01"])"), std::nullopt, std::nullopt, true},
        {"a good copy beside a cut-short file", QByteArray(R"({"auth_tok)"), good, QStringLiteral("HK 01"), false},
        {"a good copy beside an empty file", QByteArray(), good, QStringLiteral("HK 01"), false},
        {"a good copy and no file", std::nullopt, good, QStringLiteral("HK 01"), false},
        {"both damaged", QByteArray("{"), QByteArray("[]"), std::nullopt, true},
        {"a first start", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppDir dir;
        TroubleHeard trouble;
        const auto lay = [](const QString& path, const std::optional<QByteArray>& bytes) {
            // No value means no file at all, whereas empty bytes create an empty file, which
            // counts as damaged.
            if (!bytes) return;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*bytes);
        };
        // Both files must lie on disk before this round first uses the store, as that is when they
        // are read.
        lay(Preferences::filePath(), c.main);
        lay(Preferences::lastGoodPath(), c.lastGood);
        auto& prefs = Preferences::instance();
        EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), c.node);
        EXPECT_EQ(prefs.contains(QStringLiteral("auth_token")), c.node.has_value());

        // Every damaged file is kept, byte for byte, under a name with the time.
        const QStringList aside = damagedCopies(dir.path());
        QList<QByteArray> kept;
        for (const QString& name : aside) kept << readAll(dir.file(name));
        QList<QByteArray> damaged;
        if (c.main) damaged << *c.main;
        // A good copy is not set aside. In the case with both damaged, two files are expected, one
        // holding the open brace and one the empty list.
        if (c.lastGood && *c.lastGood != good) damaged << *c.lastGood;
        std::sort(kept.begin(), kept.end());
        std::sort(damaged.begin(), damaged.end());
        EXPECT_EQ(kept, damaged) << aside.join(' ').toStdString();
        for (const QString& name : aside)
            EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\.damaged-\d{8}-\d{6}(-\d+)?$)")).match(name).hasMatch())
                << name.toStdString();

        const auto told = trouble.heard();
        EXPECT_EQ(told, c.toldNotRecovered ? std::vector{Preferences::Trouble::notRecovered}
                                           : std::vector<Preferences::Trouble>{});

        // The next save writes a whole file and leaves the damaged copies as they are.
        ASSERT_TRUE(prefs.setString(QStringLiteral("theme_mode"), QStringLiteral("dark")).written());
        // written() above has waited for the write, so this restart reads the new file. The
        // recovered node must have gone out with it, not just the changed key.
        Preferences::resetForTesting();
        EXPECT_EQ(prefs.getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));
        EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), c.node);
        EXPECT_EQ(damagedCopies(dir.path()), aside);
        EXPECT_EQ(trouble.heard(), told) << "told once";
    }
}

TEST(Preferences, EachSaveKeepsThePreviousVersionAsTheLastGoodCopy) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("HK 01")).written());
    ASSERT_TRUE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("JP 02")).written());
    // After two writes the main file holds JP 02 and the copy holds the version one write older.
    EXPECT_EQ(readAll(Preferences::lastGoodPath()), QByteArray(R"({"selected_node":"HK 01"})"));
    // A crash elsewhere cuts the file short: the next start has the version before it.
    QFile main(Preferences::filePath());
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    main.write(R"({"selected_n)");
    main.close();
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), QStringLiteral("HK 01"));
}

// A removed value (a session after its sign-out) is gone from both files: a crash that later
// damages the main file cannot bring it back from the copy beside it.
TEST(Preferences, ARemovedValueDoesNotComeBackFromTheLastGoodCopy) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString(QStringLiteral("auth_token"), QStringLiteral("sealed")).written());
    ASSERT_TRUE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("HK 01")).written());
    // By the one-version-back rule alone, the copy would now hold the second write, token
    // included. A removal must therefore also clean the copy.
    ASSERT_TRUE(prefs.remove(QStringLiteral("auth_token")).written());
    EXPECT_FALSE(readAll(Preferences::lastGoodPath()).contains("sealed"));

    QFile main(Preferences::filePath());
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    main.write(R"({"selected_n)");
    main.close();
    Preferences::resetForTesting();
    EXPECT_FALSE(prefs.contains(QStringLiteral("auth_token")));
    // The copy still has to be a usable version: cleaning it must not cost the remaining values.
    EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), QStringLiteral("HK 01"));
}

TEST(Preferences, OnAFullDiskTheFileStaysWholeAndTheUserIsToldOnce) {
    TempAppDir dir;
    test_support::SmallFileSystem disk(dir.file(QStringLiteral("data")), 128 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    app_paths::setAppSupportDir(dir.file(QStringLiteral("data")));
    TroubleHeard trouble;
    auto& prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString(QStringLiteral("auth_token"), QStringLiteral("sealed")).written());
    ASSERT_TRUE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("HK 01")).written());
    const QByteArray before = readAll(Preferences::filePath());

    ASSERT_TRUE(disk.fill());
    // Three failed writes in a row make one report, checked below; the file must keep the bytes it
    // had before the first of them.
    EXPECT_FALSE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("JP 02")).written());
    EXPECT_FALSE(prefs.setBool(QStringLiteral("allow_lan"), true).written());
    EXPECT_FALSE(prefs.remove(QStringLiteral("auth_token")).written());
    // This run goes on with what it was given.
    EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), QStringLiteral("JP 02"));
    EXPECT_EQ(readAll(Preferences::filePath()), before);
    EXPECT_EQ(trouble.heard(), std::vector{Preferences::Trouble::notSaved});

    // The next start finds the session and the node of the last write that went through.
    Preferences::resetForTesting();
    // The removal never reached the disk, so the token is back after the restart, as is the node
    // chosen before the disk was full.
    EXPECT_EQ(prefs.getString(QStringLiteral("auth_token")), QStringLiteral("sealed"));
    EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), QStringLiteral("HK 01"));

    // Room again, then full again: told again.
    disk.empty();
    // The successful write in between is what arms the report again; without it the next failure
    // would count as part of the same trouble.
    EXPECT_TRUE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("JP 02")).written());
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(prefs.setString(QStringLiteral("selected_node"), QStringLiteral("US 03")).written());
    EXPECT_EQ(trouble.heard(), std::vector(2, Preferences::Trouble::notSaved));
    // Point the store away from the small disk while it is still there: locals are destroyed in
    // reverse order, so disk goes before dir.
    app_paths::setAppSupportDir(dir.path());
}

TEST(Preferences, ProtectedValuesOpenOnlyUnderTheSameProtection) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    prefs.setProtected(QStringLiteral("auth_token"), QStringLiteral("Bearer 令牌-123"));
    EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), QStringLiteral("Bearer 令牌-123"));
    // Stored as Base64 text, not as the value.
    const auto stored = prefs.getString(QStringLiteral("auth_token"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), QStringLiteral("Bearer 令牌-123"));

    // What does not unprotect reads as absent: plain text, plain Base64 of the value, damage.
    const QString notProtected[] = {QStringLiteral("Bearer 令牌-123"),
                                    QString::fromLatin1(QByteArray("Bearer 123").toBase64()),
                                    stored->left(stored->size() - 4), QString()};
    for (const auto& value : notProtected) {
        prefs.setString(QStringLiteral("auth_token"), value);
        EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), std::nullopt) << value.toStdString();
    }

    // Another user's protection cannot open it.
    prefs.setString(QStringLiteral("auth_token"), *stored);
    data_protection::setProtector(std::make_unique<RefusingProtector>());
    EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), std::nullopt);
}

TEST(Preferences, ValueThatCannotBeProtectedIsNotStoredAtAll) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    // A first value is stored under a working protector, so that a failed change is seen to remove
    // it and not to leave the old token in place.
    prefs.setProtected(QStringLiteral("auth_token"), QStringLiteral("old"));
    data_protection::setProtector(std::make_unique<RefusingProtector>());
    prefs.setProtected(QStringLiteral("auth_token"), QStringLiteral("new-secret"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("auth_token")));
    EXPECT_FALSE(readAll(Preferences::filePath()).contains("new-secret"));
}

// Credentials must never reach the disk in clear, in any file of the folder.
TEST(Preferences, NoCredentialInClearInAnyFile) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    const QString token = QStringLiteral("tok_9f8e7d6c5b4a39281706");
    const QString chain =
        QStringLiteral(R"([{"name":"up","type":"socks","server":"10.1.2.3","port":1080,"password":"chainpw77"}])");
    prefs.setProtected(QStringLiteral("auth_token"), token);
    prefs.setProtected(QStringLiteral("custom_chain_proxies"), chain);
    CryptoHelper::resetForTesting();  // as at a first start: the secret is created here
    const QString secret = CryptoHelper::localFilePassword();
    // An empty secret would make an empty needle, which any file contains, and the search below
    // would fail for the wrong reason.
    ASSERT_FALSE(secret.isEmpty());
    Preferences::resetForTesting();
    // Reading the values back first proves they are on disk in protected form; a value that was
    // not stored could not be found in clear either.
    ASSERT_EQ(prefs.getProtected(QStringLiteral("auth_token")), token);
    ASSERT_EQ(prefs.getProtected(QStringLiteral("custom_chain_proxies")), chain);
    ASSERT_EQ(prefs.getProtected(QStringLiteral("local_file_secret")), secret);

    // The values are searched for as text and in Base64, and the secret also as the bytes it
    // decodes to. The chain password is listed alone because a file could hold it without the
    // whole chain text.
    const QByteArray needles[] = {token.toUtf8(),
                                  chain.toUtf8(),
                                  QByteArray("chainpw77"),
                                  secret.toUtf8(),
                                  QByteArray::fromBase64(secret.toLatin1()),
                                  token.toUtf8().toBase64(),
                                  chain.toUtf8().toBase64()};
    int files = 0;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        const QByteArray bytes = readAll(path);
        for (const auto& needle : needles)
            EXPECT_FALSE(bytes.contains(needle)) << path.toStdString() << " holds " << needle.toStdString();
    }
    EXPECT_GE(files, 2);  // the preferences and the key file
    CryptoHelper::resetForTesting();
}

TEST(Preferences, SettersTellWhetherTheFileHoldsTheValue) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    EXPECT_TRUE(prefs.setString(QStringLiteral("theme_mode"), QStringLiteral("dark")).written());
    EXPECT_TRUE(
        prefs.setStringList(QStringLiteral("cached_node_tags"), {QStringLiteral("HK 01"), QStringLiteral("日本")})
            .written());
    // The folder moves below a plain file: nothing can be written there.
    QFile blocker(dir.file("blocked"));
    // A plain file stands where the parent folder would have to be, so blocked/sub cannot be
    // created and the writes fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    app_paths::setAppSupportDir(dir.file("blocked/sub"));
    EXPECT_FALSE(prefs.setBool(QStringLiteral("allow_lan"), true).written());
    EXPECT_FALSE(prefs.setInt(QStringLiteral("n"), 1).written());
    EXPECT_FALSE(prefs.setString(QStringLiteral("theme_mode"), QStringLiteral("light")).written());
    // Back at the first folder, the reset drops what memory still holds, the value light among it,
    // and the file answers with dark.
    app_paths::setAppSupportDir(dir.path());
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("allow_lan")));
}

TEST(Preferences, TextListsSurviveARestart) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    const QString key = QStringLiteral("cached_node_tags");
    // Order, the repeated tag and the empty entry must come back: the list is neither made unique
    // nor trimmed.
    prefs.setStringList(key, {QStringLiteral("HK 01"), QStringLiteral("HK 01"), QStringLiteral("")});
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getStringList(key), QStringList({QStringLiteral("HK 01"), QStringLiteral("HK 01"), QString()}));
    // Anything but a list is absent, not converted.
    prefs.setString(key, QStringLiteral(R"(["a","b"])"));
    EXPECT_EQ(prefs.getStringList(key), std::nullopt);
    EXPECT_EQ(prefs.getStringList(QStringLiteral("missing")), std::nullopt);
}

// A change is in memory at once; the file is written by the store's one writer, never on the
// caller's thread, and the changes made while a write is under way go out together in the next.
TEST(Preferences, ChangesAreWrittenInOrderByOneWriterOffTheCallersThread) {
    TempAppDir dir;
    HeldWriter writer;
    auto& prefs = Preferences::instance();
    prefs.setString(QStringLiteral("selected_node"), QStringLiteral("HK 01"));
    // Wait until the first write is under way; otherwise the four changes could go out together
    // and the count of two writes below would not hold.
    ASSERT_TRUE(writer.begun(1)) << "no write began";
    const auto second = prefs.setString(QStringLiteral("selected_node"), QStringLiteral("JP 02"));
    prefs.setBool(QStringLiteral("allow_lan"), true);
    prefs.setString(QStringLiteral("selected_node"), QStringLiteral("US 03"));
    EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), QStringLiteral("US 03"));
    EXPECT_FALSE(QFile::exists(Preferences::filePath())) << "the write is held";

    writer.release();
    // This change was overtaken by US 03 in memory before any write ended. It still counts as
    // written, since a write that covers it went through.
    EXPECT_TRUE(second.written());
    prefs.waitForWrites();
    // Setting a key again keeps its place, so selected_node stays first although US 03 came after
    // allow_lan.
    EXPECT_EQ(readAll(Preferences::filePath()), QByteArray(R"({"selected_node":"US 03","allow_lan":true})"));
    const std::vector<std::thread::id> threads = writer.threads();
    ASSERT_EQ(threads.size(), 2u) << "the three later changes went out in one write";
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(threads.front(), threads.back()) << "one writer";
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getString(QStringLiteral("selected_node")), QStringLiteral("US 03"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("allow_lan")), true);
}

// The client ends only once the settings changed last are in the file.
TEST(Preferences, TheProcessEndsOnlyAfterThePendingWrite) {
    TempAppDir dir;
    HeldWriter writer;
    // Stays without a value if the process end is not reached, which the ASSERT below tells apart
    // from an empty file.
    std::optional<QByteArray> atEnd;
    // Takes the place of the real process end and reads the file at that very moment, so a write
    // that finishes later does not count.
    app_exit::setProcessEnd([&atEnd](int) { atEnd = readAll(Preferences::filePath()); });
    Preferences::instance().setString(QStringLiteral("selected_node"), QStringLiteral("HK 01"));
    ASSERT_TRUE(writer.begun(1)) << "no write began";
    // endProcess() keeps this thread waiting for the held write, so another thread has to let it
    // go.
    std::thread letGo([&writer] { writer.release(); });
    app_exit::endProcess(0);
    letGo.join();
    app_exit::setProcessEnd(nullptr);
    app_exit::resetForTesting();
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(*atEnd, QByteArray(R"({"selected_node":"HK 01"})"));
    EXPECT_NE(writer.threads().front(), std::this_thread::get_id());
}
