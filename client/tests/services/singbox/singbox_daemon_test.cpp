#include "services/singbox/singbox_daemon.h"

#include "core/command_line.h"
#include "service/service_standin.h"
#include "services/i18n.h"
#include "support/dripping_server.h"
#include "support/fake_process_runner.h"
#include "support/service_exe.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using task_wait::failureOf;

// The arguments of a Windows command line after the program's name, split as the C runtime
// splits them for wmain: blanks separate outside quotes; 2n backslashes and a quote give n
// backslashes and open or close a quoted part, 2n+1 give n and a literal quote; other
// backslashes are literal.
std::vector<std::u16string> splitWindowsArguments(const QString& text) {
    std::vector<std::u16string> out;
    const std::u16string s = text.toStdU16String();
    size_t i = 0;
    // Each pass takes one argument. It is pushed even when empty, so a bare pair of quotes gives
    // an empty argument.
    while (i < s.size()) {
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
        // Blanks at the end of the text must not add an empty argument.
        if (i == s.size()) break;
        std::u16string arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes. Quotes may open and close several times
        // within one argument, and an unclosed one runs to the end of the text.
        while (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) {
            // Backslashes are counted first because their meaning depends on whether a quote
            // follows the whole run.
            size_t backslashes = 0;
            while (i < s.size() && s[i] == u'\\') ++backslashes, ++i;
            if (i < s.size() && s[i] == u'"') {
                // Three backslashes and a quote: 3 / 2 adds one backslash, and the odd one left
                // over makes the quote literal. With two, one backslash is added and the quote
                // toggles the quoted state instead.
                arg.append(backslashes / 2, u'\\');
                if (backslashes % 2) arg += u'"';
                else quoted = !quoted;
                ++i;
            } else {
                arg.append(backslashes, u'\\');
                // The run of backslashes may have reached the end of the text or an unquoted
                // blank, so both are tested again. The blank is left in place for the loop
                // condition to end the argument.
                if (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) arg += s[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}

class SingboxDaemonTest : public ::testing::Test {
protected:
    // The environment is set before any test body asks for a path, and the cache is cleared so
    // that an answer from an earlier test in the same process cannot be reused.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_saved = qgetenv("ProgramData");
        qputenv("ProgramData", m_root.path().toUtf8());
        SingboxDaemon::clearAvailabilityCache();
    }
    // The variable and the cache belong to the whole process, so both are reset for the tests that
    // follow.
    void TearDown() override {
        qputenv("ProgramData", m_saved);
        SingboxDaemon::clearAvailabilityCache();
    }
    QString serviceDir() const { return m_root.path() + "/" + SingboxDaemon::serviceName(); }
    // Replaces the whole conf file, making the directory first. The file is flushed and closed
    // when the function returns, so a reader called next sees all of it. A failed assertion here
    // leaves only this helper, not the calling test.
    void writeConf(const QByteArray& text) {
        QDir().mkpath(serviceDir());
        QFile f(serviceDir() + "/service.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QTemporaryDir m_root;
    QByteArray m_saved;
};

TEST_F(SingboxDaemonTest, NamesFollowTheExecutable) {
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toLower();
    EXPECT_EQ(SingboxDaemon::serviceName(), exe + "-ostrel");
    // The path may come with native separators, so it is brought to forward slashes before the
    // comparison.
    EXPECT_EQ(QDir::fromNativeSeparators(SingboxDaemon::confPath()),
              m_root.path() + "/" + exe + "-ostrel/service.conf");
    EXPECT_TRUE(QDir::fromNativeSeparators(SingboxDaemon::coreBinaryPath())
                    .endsWith("/data/app_assets/assets/singbox/sing-box.exe"));
}

// Whatever the program is called, its service name reaches the service program as one
// argument, unchanged, and the service program takes exactly the names a folder can carry.
TEST_F(SingboxDaemonTest, AnyProgramNameReachesTheServiceIntact) {
    // With the seven characters of "-ostrel" the name comes to 257 characters, which the service
    // refuses.
    const QString longName = QString(250, QLatin1Char('a'));
    struct Case {
        QString program;
        QString name;
        bool accepted;
    } cases[] = {
        {"C:\\Apps\\Tovra.EXE", "tovra-ostrel", true},
        {"C:\\Users\\Me\\Downloads\\Tovra (1).exe", "tovra (1)-ostrel", true},
        {"D:\\Tools\\My VPN.exe", "my vpn-ostrel", true},
        {"C:\\x\\tovra [beta] {2}.exe", "tovra [beta] {2}-ostrel", true},
        {QString::fromUtf8("C:\\加速\\网络加速器.exe"), QString::fromUtf8("网络加速器-ostrel"), true},
        {QString::fromUtf8("C:\\x\\中.exe"), QString::fromUtf8("中-ostrel"), true},
        {QString::fromUtf8("C:\\x\\\U0001F680 Rocket.exe"), QString::fromUtf8("\U0001F680 rocket-ostrel"), true},
        {"C:\\x\\l'appli & co.exe", "l'appli & co-ostrel", true},
        {"C:\\x\\tovra.portable", "tovra.portable-ostrel", true},
        // What the service refuses: "%" (its command line is expanded) and a name too long.
        {"C:\\x\\tovra 100%.exe", "tovra 100%-ostrel", false},
        {"C:\\x\\" + longName + ".exe", longName + "-ostrel", false},
    };
    // Blanks and parentheses in the core path check that quoting covers more than the name.
    const QString core = "C:\\Program Files\\x (86)\\data\\a b\\sing-box.exe";
    for (const auto& c : cases) {
        const QString name = SingboxDaemon::serviceNameFor(c.program);
        EXPECT_EQ(name, c.name) << c.program.toStdString();
        const auto args = splitWindowsArguments(SingboxDaemon::installArguments(name, core, c.program));
        // The verb and three options with a value each: 1 + 3 * 2 = 7. A value split at a blank
        // would raise the count.
        ASSERT_EQ(args.size(), 7u) << c.program.toStdString();
        const ostrel::CommandLine cl = ostrel::ParseCommandLine(args);
        EXPECT_EQ(QString::fromStdU16String(cl.name), name);
        EXPECT_EQ(QString::fromStdU16String(cl.core), core);
        EXPECT_EQ(QString::fromStdU16String(cl.gui), c.program);
        // Refused names have already passed the comparisons above, so the refusal comes from the
        // decision on the name and not from damage on the way.
        EXPECT_EQ(ostrel::DecideAction(cl), c.accepted ? ostrel::Action::Install : ostrel::Action::InvalidName)
            << c.program.toStdString();
        // Uninstall has to refuse the same names as install.
        const auto removal = splitWindowsArguments(SingboxDaemon::uninstallArguments(name));
        EXPECT_EQ(ostrel::DecideAction(ostrel::ParseCommandLine(removal)),
                  c.accepted ? ostrel::Action::Uninstall : ostrel::Action::InvalidName);
    }
    // A value holding quotes, blanks and backslashes, a trailing one too, stays one argument.
    for (const QString& value : {QString("a\"b"), QString("C:\\a b\\"), QString("x\\\"y \\\\\" z"), QString()}) {
        // The value stands between two other words so that bad quoting shows in the count. For a
        // value ending in a backslash, a single one before the closing quote would make that quote
        // literal and swallow "run"; doubled, it gives one backslash and closes the quote.
        const auto args = splitWindowsArguments("--core " + SingboxDaemon::commandLineArgument(value) + " run");
        ASSERT_EQ(args.size(), 3u) << value.toStdString();
        EXPECT_EQ(QString::fromStdU16String(args[1]), value);
    }
}

TEST_F(SingboxDaemonTest, ReadsServiceConf) {
    struct Case {
        const char* text;
        // No port means that no conf at all is expected, and the token of that row is not looked
        // at.
        std::optional<int> port;
        const char* token;
    } cases[] = {
        {"port=4000\ntoken=abc\n", 4000, "abc"},
        {"port=4000\r\ntoken=  abc  \r\n", 4000, "abc"},
        {"token=abc\nport=1\nport=2\n", 2, "abc"},
        {"port=4000\nport=x\ntoken=abc\n", std::nullopt, nullptr},  // last port line wins, even unparsable
        {"port=0\ntoken=abc\n", std::nullopt, nullptr},
        {"port=65535\ntoken=abc\n", 65535, "abc"},
        {"port=65536\ntoken=abc\n", std::nullopt, nullptr},
        {"port=-8080\ntoken=abc\n", std::nullopt, nullptr},
        {"port=4294967297\ntoken=abc\n", std::nullopt, nullptr},
        {"port=4000\n", std::nullopt, nullptr},
        {"port=4000\ntoken=   \n", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    // Each row overwrites the file of the one before. 4294967297 is 2^32 + 1, which would pass as
    // port 1 if it were cut to 32 bits.
    for (const auto& c : cases) {
        writeConf(c.text);
        const auto conf = SingboxDaemon::readConf();
        ASSERT_EQ(conf.has_value(), c.port.has_value()) << c.text;
        if (conf) {
            EXPECT_EQ(conf->port, *c.port) << c.text;
            EXPECT_EQ(conf->token, QString(c.token)) << c.text;
        }
    }
    // The last row left an empty file; a missing one must give the same answer.
    QFile::remove(serviceDir() + "/service.conf");
    EXPECT_FALSE(SingboxDaemon::readConf());
}

TEST_F(SingboxDaemonTest, TalksToTheService) {
    testbed::ServiceStandIn service(serviceDir());
    ASSERT_TRUE(service.start());

    EXPECT_TRUE(task_wait::run(SingboxDaemon::isAvailable()));
    // Availability takes two requests in this order. The list is compared before the next call can
    // add to it.
    EXPECT_EQ(service.requests, QStringList({"GET /version", "GET /status"}));
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isCoreRunning()));

    task_wait::run(SingboxDaemon::start("/some/where/config.json.tmp"));
    // The config path travels as the request body, unchanged.
    EXPECT_EQ(service.lastStartBody, "/some/where/config.json.tmp");
    EXPECT_TRUE(task_wait::run(SingboxDaemon::isCoreRunning()));

    // The result of stop() tells whether the core ended gracefully, not whether it ended: after
    // false the core is no longer running either.
    service.stopGraceful = false;
    EXPECT_FALSE(task_wait::run(SingboxDaemon::stop()));
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isCoreRunning()));
    service.stopGraceful = true;
    EXPECT_TRUE(task_wait::run(SingboxDaemon::stop()));

    service.startError = QString("core binary missing");
    EXPECT_EQ(failureOf(SingboxDaemon::start("x")), "core binary missing");
    // Whatever answers on the port with more than the service ever sends is cut off.
    service.startError = QString(70000, QLatin1Char('x'));
    // 70000 characters exceed 64 * 1024 = 65536, so the size error replaces the service's own
    // text.
    EXPECT_EQ(failureOf(SingboxDaemon::start("x")), "daemon reply larger than 64 KB");
}

TEST_F(SingboxDaemonTest, FailuresOfTheService) {
    // No service.conf at all.
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable(true)));
    EXPECT_EQ(failureOf(SingboxDaemon::start("x")), "daemon conf missing");

    testbed::ServiceStandIn service(serviceDir());
    ASSERT_TRUE(service.start());

    service.protocol = 2;
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable(true)));
    // An unexpected protocol number ends the check at once: /status is not asked.
    EXPECT_EQ(service.requests, QStringList({"GET /version"}));

    // A token the service does not know is refused with 401 and the service's error text.
    service.protocol = 1;
    // The port is the real one, so the token alone causes the refusal. Force is needed below, as
    // the cached false would otherwise pass without a request.
    writeConf(QStringLiteral("port=%1\ntoken=wrong\n").arg(service.port()).toUtf8());
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable(true)));
    EXPECT_EQ(failureOf(SingboxDaemon::stop()), "unauthorized");

    // Nothing listens any more: a connection failure, not a hang.
    writeConf("port=1\ntoken=t\n");
    // A failed connection counts as "not running" here, while stop() reports it as a failure. The
    // text of that failure is left open.
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isCoreRunning()));
    EXPECT_NE(failureOf(SingboxDaemon::stop(std::chrono::milliseconds(500))), "<no failure>");
}

TEST_F(SingboxDaemonTest, AReplyThatNeverEndsRunsOutOfItsTime) {
    // Bytes keep arriving well inside the limit, so only the limit on the whole exchange
    // (connect, head and body, each once) ends it.
    test_support::DrippingServer service;
    writeConf(QStringLiteral("port=%1\ntoken=t\n").arg(service.port()).toUtf8());
    // The limit given is per phase: 3 * 300 ms = 900 ms for the whole exchange.
    EXPECT_EQ(failureOf(SingboxDaemon::stop(std::chrono::milliseconds(300))), "daemon request timed out after 900 ms");
}

TEST_F(SingboxDaemonTest, AvailabilityIsCachedForThreeSeconds) {
    // A negative answer is cached too: a service that comes up is seen only with force.
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable()));
    testbed::ServiceStandIn service(serviceDir());
    ASSERT_TRUE(service.start());
    // The service is up, yet the cached false is returned; the empty request list shows that it
    // was not asked.
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable()));
    EXPECT_TRUE(service.requests.isEmpty());
    EXPECT_TRUE(task_wait::run(SingboxDaemon::isAvailable(true)));
    EXPECT_TRUE(task_wait::run(SingboxDaemon::isAvailable()));
    // Both requests, /version and /status, belong to the forced call. Its answer replaced the
    // cached one and served the last call.
    EXPECT_EQ(service.requests.size(), 2);
}

TEST_F(SingboxDaemonTest, ElevatedRunKeepsPathsOutOfTheCommandText) {
    // The runner is not passed to the code under test; it stands in for process runs while it is
    // in scope, so it must exist before the call.
    FakeProcessRunner runner;
    runner.answers = {FakeProcessRunner::result(0)};
    task_wait::run(SingboxDaemon::uninstall());
    ASSERT_EQ(runner.calls.size(), 1u);
    const auto& job = runner.calls[0];
    EXPECT_EQ(job.program, "powershell");
    // The script is fixed text and reads path and arguments from the environment, so quotes or "$"
    // in a path are not parsed as PowerShell. It passes on the exit code of the service program,
    // or 223 when the elevated start itself throws.
    EXPECT_EQ(job.arguments,
              QStringList({"-NoProfile", "-NonInteractive", "-Command",
                           "try { $p = Start-Process -FilePath $env:MR_SERVICE_EXE -ArgumentList $env:MR_SERVICE_ARGS "
                           "-Verb RunAs -WindowStyle Hidden -PassThru; $p.WaitForExit(); exit $p.ExitCode } "
                           "catch { exit 223 }"}));
    ASSERT_EQ(job.extraEnvironment.size(), 2);
    EXPECT_EQ(job.extraEnvironment[0], qMakePair(QString("MR_SERVICE_EXE"), SingboxDaemon::serviceExePath()));
    EXPECT_EQ(job.extraEnvironment[1],
              qMakePair(QString("MR_SERVICE_ARGS"), "uninstall --name \"" + SingboxDaemon::serviceName() + "\""));
    // The script waits for the elevated program to end, so these two minutes cover the elevation
    // prompt as well as the work.
    EXPECT_EQ(job.timeout, std::chrono::milliseconds(120000));
}

TEST_F(SingboxDaemonTest, ElevatedRunExitCodes) {
    using i18n::tr;
    // Codes 3 and 223 have messages of their own; other failures share one message with the code
    // or "timeout" filled in.
    struct Case {
        FakeProcessRunner::Answer answer;
        QString message;
    } cases[] = {
        {FakeProcessRunner::result(3), tr("singbox.service_needs_installer")},
        {FakeProcessRunner::result(223), tr("singbox.auth_cancelled")},
        {FakeProcessRunner::result(5), tr("singbox.service_op_failed", {"exit 5"})},
        {FakeProcessRunner::result(1), tr("singbox.service_op_failed", {"exit 1"})},
        {FakeProcessRunner::Timeout{}, tr("singbox.service_op_failed", {"timeout"})},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        runner.answers = {c.answer};
        // The expected text comes from the same translation lookup, so the test does not depend on
        // the language in use.
        EXPECT_EQ(QString::fromStdString(failureOf(SingboxDaemon::uninstall())), c.message);
    }
}

TEST_F(SingboxDaemonTest, InstallWaitsForTheService) {
    // The service program must exist beside the client.
    ScopedServiceExe exe(ScopedServiceExe::State::absent);
    // No process runner is set up yet: the missing program must be noticed before anything is
    // started.
    EXPECT_EQ(QString::fromStdString(failureOf(SingboxDaemon::install())), i18n::tr("singbox.service_exe_missing"));
    exe.setPresent(true);

    // Created but not started, so the service can be reached only once the elevated run has taken
    // place.
    testbed::ServiceStandIn service(serviceDir());
    FakeProcessRunner runner;
    runner.responder = [&](const process_runner::ProcessSpec&) -> FakeProcessRunner::Answer {
        service.start();  // the elevated install brings the service up
        return FakeProcessRunner::result(0);
    };
    // Finishing without a failure means that install() accepted the service started by the
    // responder.
    task_wait::run(SingboxDaemon::install());
    ASSERT_EQ(runner.calls.size(), 1u);
    // The second environment entry holds the arguments, in the order the uninstall test fixes.
    const QString args = runner.calls[0].extraEnvironment[1].second;
    EXPECT_EQ(args, "install --name \"" + SingboxDaemon::serviceName() + "\" --core \"" +
                        SingboxDaemon::coreBinaryPath() + "\" --gui \"" +
                        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + "\"");
}

}  // namespace
