// The real client, started offscreen, ends on SIGTERM through its clean exit: the engine's
// clean-up runs and leaves its report, and the process exits with 0.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(ExitSignal, TermRunsTheCleanExit) {
    QTemporaryDir home;
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral(TOVRA_BIN_DIR "/tovra"), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // The start-up has picked its screen (whether the panel of the build's settings answers
    // or not; any screen will do).
    auto landed = [&] {
        return output.contains("replace all with Login") || output.contains("replace all with Error") ||
               output.contains("replace all with Dashboard");
    };
    while (!landed()) {
        ASSERT_LT(waited.elapsed(), 30000) << output.toStdString();
        client.waitForReadyRead(100);
        output += client.readAll();
    }
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(15000)) << "a clean exit ends within its 6 s cap";
    output += client.readAll();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(output.contains("[SingboxService] exit cleanup total ")) << output.right(2000).toStdString();
}

}  // namespace
