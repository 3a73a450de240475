// One client per data folder: a later start hands its command line to the first and ends.
#include "shell/single_instance.h"

#include "support/wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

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

// The real program twice on one data folder: the second ends at once with success, and the
// first, still running, hears of it.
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

}  // namespace
