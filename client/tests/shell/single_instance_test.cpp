// One client per data folder: a later start hands its command line to the first and ends.
#include "shell/single_instance.h"

#include "services/i18n.h"
#include "support/small_file_system.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace {

using single_instance::Claim;
using single_instance::Guard;

TEST(SingleInstance, ALaterStartHandsItsCommandLineToTheHolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto first = std::make_unique<Guard>();
    ASSERT_EQ(first->claim(folder.path(), {"tovra"}), Claim::held);
    std::vector<QStringList> heard;
    first->onLaterStart = [&](const QStringList& arguments) { heard.push_back(arguments); };

    // The same folder however it is spelt; another folder is another place.
    for (const QString& spelling : {folder.path(), folder.path() + "/", folder.path() + "/./x/.."}) {
        Guard later;
        EXPECT_EQ(later.claim(spelling, {"tovra", "--autostart", "name with spaces"}), Claim::handedOver)
            << spelling.toStdString();
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return heard.size() == 3; }));
    for (const QStringList& arguments : heard)
        EXPECT_EQ(arguments, QStringList({"tovra", "--autostart", "name with spaces"}));
    QTemporaryDir other;
    EXPECT_EQ(Guard().claim(other.path(), {"tovra"}), Claim::held);

    // Once the holder is gone, the next start holds the place (the dead holder's socket is
    // no obstacle).
    first.reset();
    Guard next;
    EXPECT_EQ(next.claim(folder.path(), {"tovra"}), Claim::held);
}

// Sets an environment variable for the life of the object, and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    ~ScopedEnv() { m_was ? qputenv(m_name, *m_was) : qunsetenv(m_name); }

private:
    const char* m_name;
    std::optional<QByteArray> m_was;
};

// A later start from another login session (another runtime folder, or none at all) finds
// the same place as the first, since it is found from the data folder alone.
TEST(SingleInstance, ALaterStartFromAnotherLoginSessionHandsOver) {
    QTemporaryDir base;
    const QString firstRuntime = base.filePath(QStringLiteral("run-1000"));
    const QString laterRuntime = base.filePath(QStringLiteral("run-1001"));
    QDir().mkpath(firstRuntime);
    QDir().mkpath(laterRuntime);
    // Deeper than a local socket's path can name.
    const QString deep = base.filePath(QString(60, 'd') + QStringLiteral("/") + QString(60, 'e'));
    struct Case {
        const char* name;
        QString folder;
        std::optional<QByteArray> laterRuntime;
    } cases[] = {
        {"another runtime folder", base.filePath(QStringLiteral("a")), laterRuntime.toUtf8()},
        {"no runtime folder", base.filePath(QStringLiteral("b")), std::nullopt},
        {"a deep data folder", deep, laterRuntime.toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.folder));
        Guard first;
        {
            ScopedEnv runtime("XDG_RUNTIME_DIR", firstRuntime.toUtf8());
            ASSERT_EQ(first.claim(c.folder, {"tovra"}), Claim::held);
        }
        std::vector<QStringList> heard;
        first.onLaterStart = [&](const QStringList& arguments) { heard.push_back(arguments); };
        {
            ScopedEnv runtime("XDG_RUNTIME_DIR", c.laterRuntime);
            Guard later;
            EXPECT_EQ(later.claim(c.folder, {"tovra", "--show"}), Claim::handedOver) << later.refusal().toStdString();
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return heard.size() == 1; }));
        EXPECT_EQ(heard[0], QStringList({"tovra", "--show"}));
    }
}

TEST(SingleInstance, ADataFolderThatCannotBeWrittenRefusesTheStartWithTheReason) {
    QTemporaryDir base;
    QFile plain(base.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString readOnly = base.filePath(QStringLiteral("read-only"));
    test_support::SmallFileSystem readOnlyDisk(readOnly, 64 * 1024, true);
    ASSERT_TRUE(readOnlyDisk.mounted()) << readOnlyDisk.error();
    struct Case {
        const char* name;
        QString folder;
        QString reason;
    } cases[] = {
        {"below a plain file", base.filePath(QStringLiteral("plain/tovra")), QStringLiteral("Not a directory")},
        {"a read-only file system", readOnly, QStringLiteral("Read-only file system")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guard guard;
        EXPECT_EQ(guard.claim(c.folder, {"tovra"}), Claim::unusable);
        EXPECT_EQ(guard.refusal(), i18n::tr(QStringLiteral("app.data_folder_unwritable"), {c.folder, c.reason}));
    }
}

// The real program twice on one data folder, the second from another login session: the
// second ends at once with success, and the first, still running, hears of it.
TEST(SingleInstance, TheRealClientRunsOncePerDataFolder) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    const auto start = [&env](QProcess& client) {
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(TOVRA_BIN_DIR "/tovra"), {});
        return client.waitForStarted(10000);
    };
    QProcess first;
    ASSERT_TRUE(start(first));
    QByteArray output;
    const auto waitFor = [&](const char* text, int ms) {
        QElapsedTimer waited;
        waited.start();
        while (!output.contains(text) && waited.elapsed() < ms) {
            first.waitForReadyRead(100);
            output += first.readAll();
        }
        return output.contains(text);
    };
    ASSERT_TRUE(waitFor("replace all with ", 30000)) << output.toStdString();

    QTemporaryDir otherSession;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherSession.path());
    QProcess second;
    ASSERT_TRUE(start(second));
    ASSERT_TRUE(second.waitForFinished(15000));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(secondOutput.contains("handed the command line to it")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("replace all with ")) << "the second start got as far as a screen";
    EXPECT_TRUE(waitFor("a later start handed over its command line: showing the window", 10000))
        << output.right(2000).toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
}

// The real program on a data folder it cannot write to ends with a failure and says why
// where a user sees it, before it shows anything.
TEST(SingleInstance, TheRealClientSaysWhyItCannotStartOnAnUnwritableDataFolder) {
    QTemporaryDir home;
    QFile plain(home.filePath(QStringLiteral("data-home")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), plain.fileName());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(TOVRA_BIN_DIR "/tovra"), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_TRUE(client.waitForFinished(30000));
    const QByteArray errors = client.readAllStandardError();
    const QByteArray log = client.readAllStandardOutput();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 1);
    const QString folder = plain.fileName() + QStringLiteral("/tovra");
    EXPECT_TRUE(errors.contains(
        ("Cannot start: the data folder " + folder + " cannot be written to (Not a directory)").toUtf8()))
        << errors.toStdString();
    EXPECT_FALSE(log.contains("replace all with ")) << "the refused start got as far as a screen";
}

}  // namespace
