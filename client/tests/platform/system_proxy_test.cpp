// The desktop's proxy through gsettings: the whole setting read with one process, the
// client's keys written in an order that never names a half-written proxy, in the text form
// the tool reads back unchanged.
#include "platform/system_proxy.h"

#include "support/fake_process_runner.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>

namespace {

using system_proxy::Setting;
using system_proxy::Values;

// Turns the recorded calls into lines of "program arg arg" in call order, so one comparison checks
// both the commands and their sequence. The arguments are joined with plain spaces and no quoting.
QStringList commands(const FakeProcessRunner& runner) {
    QStringList out;
    for (const auto& c : runner.calls) out << c.program + " " + c.arguments.join(' ');
    return out;
}

// What the tool prints for a user's manual proxy with a SOCKS host of its own.
const char kManualWithSocks[] =
    "org.gnome.system.proxy autoconfig-url ''\n"
    "org.gnome.system.proxy ignore-hosts ['localhost', '127.0.0.0/8', '::1']\n"
    "org.gnome.system.proxy mode 'manual'\n"
    "org.gnome.system.proxy use-same-proxy true\n"
    "org.gnome.system.proxy.ftp host ''\n"
    "org.gnome.system.proxy.ftp port 0\n"
    "org.gnome.system.proxy.http authentication-password ''\n"
    "org.gnome.system.proxy.http authentication-user ''\n"
    "org.gnome.system.proxy.http enabled false\n"
    "org.gnome.system.proxy.http host '10.1.2.3'\n"
    "org.gnome.system.proxy.http port 3128\n"
    "org.gnome.system.proxy.http use-authentication false\n"
    "org.gnome.system.proxy.https host '10.1.2.3'\n"
    "org.gnome.system.proxy.https port 3128\n"
    "org.gnome.system.proxy.socks host \"it's.socks\"\n"
    "org.gnome.system.proxy.socks port 1080\n";

// Answers a whole listing and single keys from the same text, as the tool would.
FakeProcessRunner::Answer answerFrom(const QByteArray& listing, const process_runner::ProcessSpec& job) {
    if (job.arguments.value(0) == QLatin1String("list-recursively")) return FakeProcessRunner::result(0, listing);
    // Other verbs, such as set, succeed without output.
    if (job.arguments.value(0) != QLatin1String("get")) return FakeProcessRunner::result(0);
    // The prefix ends in a space, so a key or schema cannot match a longer one that begins with
    // it. Asking for org.gnome.system.proxy.http and port finds the line ending in 3128 and
    // answers "3128\n".
    const QByteArray prefix = (job.arguments[1] + ' ' + job.arguments[2] + ' ').toUtf8();
    for (const QByteArray& line : listing.split('\n'))
        if (line.startsWith(prefix)) return FakeProcessRunner::result(0, line.mid(prefix.size()) + '\n');
    return FakeProcessRunner::result(1, {}, "No such key\n");
}

TEST(GsettingsProxy, ReadsTheWholeSettingWithOneProcess) {
    FakeProcessRunner runner;
    // Single keys would be answered correctly too, so it is the check of the commands at the end
    // that proves one listing was enough.
    runner.responder = [](const process_runner::ProcessSpec& job) { return answerFrom(kManualWithSocks, job); };
    const std::optional<Setting> setting = task_wait::run(system_proxy::facility().current());
    ASSERT_TRUE(setting);
    EXPECT_TRUE(setting->enabled);
    // Quotes are taken off, including the double quotes around a text that holds an apostrophe.
    // The http and https entries stay as two equal ones, and ftp, with an empty host and port 0,
    // is left out.
    EXPECT_EQ(setting->servers, QStringList({"10.1.2.3:3128", "10.1.2.3:3128", "it's.socks:1080"}));
    // The keys the client writes, as printed: what a restore writes back unchanged.
    EXPECT_EQ(setting->values, (Values{{"mode", "'manual'"},
                                       {"http.host", "'10.1.2.3'"},
                                       {"http.port", "3128"},
                                       {"https.host", "'10.1.2.3'"},
                                       {"https.port", "3128"}}));
    EXPECT_EQ(commands(runner), QStringList({"gsettings list-recursively org.gnome.system.proxy"}));
}

TEST(GsettingsProxy, WritesTheProxyBeforeTheModeThatTurnsItOnAndAModeThatEndsItFirst) {
    FakeProcessRunner runner;
    auto& proxy = system_proxy::facility();
    task_wait::run(proxy.setHttpProxy("127.0.0.1", 12450));
    // Host and port of both schemas come first; until the last command the mode the user had still
    // stands.
    const QStringList set = {"gsettings set org.gnome.system.proxy.http host '127.0.0.1'",
                             "gsettings set org.gnome.system.proxy.http port 12450",
                             "gsettings set org.gnome.system.proxy.https host '127.0.0.1'",
                             "gsettings set org.gnome.system.proxy.https port 12450",
                             "gsettings set org.gnome.system.proxy mode 'manual'"};
    EXPECT_EQ(commands(runner), set);
    // The same keys and the same quoted text as current() returns in the reading test, so the two
    // can be compared directly. The port is a number and has no quotes.
    EXPECT_EQ(proxy.httpProxyValues("127.0.0.1", 12450), (Values{{"mode", "'manual'"},
                                                                 {"http.host", "'127.0.0.1'"},
                                                                 {"http.port", "12450"},
                                                                 {"https.host", "'127.0.0.1'"},
                                                                 {"https.port", "12450"}}));

    // A saved mode of 'none' is written first, so the proxy is off before its host is emptied;
    // 'manual' is written last, once the hosts are back. Only saved keys are written: the first
    // case holds no https keys and gives no https commands.
    const struct {
        const char* what;
        Values saved;
        QStringList written;
    } cases[] = {
        {"the proxy was off",
         {{"mode", "'none'"}, {"http.host", "''"}, {"http.port", "8080"}},
         {"gsettings set org.gnome.system.proxy mode 'none'", "gsettings set org.gnome.system.proxy.http host ''",
          "gsettings set org.gnome.system.proxy.http port 8080"}},
        {"the user's own manual proxy",
         {{"mode", "'manual'"}, {"http.host", "'10.1.2.3'"}, {"https.host", "\"it's\""}},
         {"gsettings set org.gnome.system.proxy.http host '10.1.2.3'",
          "gsettings set org.gnome.system.proxy.https host \"it's\"",
          "gsettings set org.gnome.system.proxy mode 'manual'"}},
        {"a key the layer does not write is left out", {{"socks.host", "'x'"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runner.calls.clear();
        task_wait::run(proxy.restore(c.saved));
        EXPECT_EQ(commands(runner), c.written);
    }

    // Turning the proxy off touches the mode alone; hosts and ports keep their values.
    runner.calls.clear();
    task_wait::run(proxy.clear());
    EXPECT_EQ(commands(runner), QStringList({"gsettings set org.gnome.system.proxy mode 'none'"}));
}

TEST(GsettingsProxy, NoGsettingsIsNothingToDoButAFailureIsReported) {
    {
        FakeProcessRunner runner;
        runner.fallback = {};
        // Each attempt to start the tool fails, as on a desktop without it.
        runner.responder = [](const process_runner::ProcessSpec&) -> FakeProcessRunner::Answer {
            return FakeProcessRunner::StartFailure{};
        };
        EXPECT_EQ(task_wait::failureOf(system_proxy::facility().setHttpProxy("127.0.0.1", 1)), "<no failure>");
        // The first failed start ends the write; the other four keys are not tried.
        EXPECT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(task_wait::run(system_proxy::facility().current()), std::nullopt);
    }
    FakeProcessRunner runner;
    // Here the tool starts but exits with 1, which counts as a failure, unlike a tool that cannot
    // be started.
    runner.answers = {FakeProcessRunner::result(1, {}, "No such schema\n")};
    // The message names the schema and key without the value, then the tool's own error text with
    // its line end trimmed.
    EXPECT_EQ(task_wait::failureOf(system_proxy::facility().clear()),
              "gsettings set org.gnome.system.proxy mode failed: No such schema");
    runner.answers = {FakeProcessRunner::result(1, {}, "No such schema “org.gnome.system.proxy”\n")};
    // For a read, a missing schema means there is no setting, not an error.
    EXPECT_EQ(task_wait::run(system_proxy::facility().current()), std::nullopt);
}

}  // namespace
