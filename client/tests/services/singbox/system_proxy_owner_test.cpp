// The desktop's proxy setting as the engine finds it at start (the start-up's clear) and at
// exit (the clean-up's clear): only a setting that names this client is cleared; the user's
// own, or another program's, stays as it was, with one log line.
#include "services/singbox/system_proxy_owner.h"
#include "platform/app_logger.h"
#include "platform/system_proxy.h"
#include "services/singbox/singbox_service.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/journal_links.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using system_proxy::Setting;

int leftAsItIs() {
    int n = 0;
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(QStringLiteral("system proxy left as it is"))) ++n;
    return n;
}

struct Found {
    const char* what;
    Setting desktop;
    bool cleared;
};

// The engine's ranges in the product: the inbound's 12450-12469, the Clash API's 12440-12459.
const Found kFound[] = {
    {"off", {false, {}}, false},
    {"the client's inbound", {true, {"127.0.0.1:12450", "127.0.0.1:12450"}}, true},
    {"a dead port at the end of the range, as localhost", {true, {"LocalHost:12469"}}, true},
    {"a port of the Clash API's range", {true, {"127.0.0.1:12441"}}, true},
    {"loopback past the ranges", {true, {"127.0.0.1:12470"}}, false},
    {"loopback at another program's port", {true, {"127.0.0.1:8080"}}, false},
    {"a corporate proxy", {true, {"proxy.corp.example:3128", "proxy.corp.example:3128"}}, false},
    {"the client's port on another host", {true, {"10.0.0.1:12450"}}, false},
    {"an automatic configuration", {true, {}}, false},
    {"the client's for HTTP, the user's for SOCKS", {true, {"127.0.0.1:12450", "socks.example:1080"}}, false},
    {"a host without a port", {true, {"127.0.0.1"}}, false},
};

class SystemProxyFound : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
    }
    void TearDown() override { app_logger::appLogger().setConsoleEnabled(true); }

    TempAppDir m_appDir;
    FakeProcessRunner m_runner;
    QStringList m_journal;
    FakeSystemProxy m_proxy{&m_journal};
    JournalLinks m_links{m_journal};
};

TEST_F(SystemProxyFound, AtStartAndAtExitOnlyTheClientsOwnIsCleared) {
    for (const bool atExit : {false, true}) {
        for (const Found& f : kFound) {
            SCOPED_TRACE(std::string(f.what) + (atExit ? " (exit)" : " (start)"));
            SingboxService core;
            m_proxy.desktop = f.desktop;
            m_journal.clear();
            LogBuffer::instance().clear();
            if (atExit) {
                task_wait::run(core.shutdownForExit());
            } else {
                task_wait::run(core.clearSystemProxy());
            }
            EXPECT_EQ(m_journal.contains(QStringLiteral("clear")), f.cleared) << m_journal.join('|').toStdString();
            EXPECT_EQ(m_proxy.desktop, f.cleared ? Setting{} : f.desktop);
            EXPECT_EQ(leftAsItIs(), f.desktop.enabled && !f.cleared ? 1 : 0);
        }
    }
}

// The value this client wrote is its own wherever it points (an engine of a test, a run with
// other port bases), in this run and in the next one, until it has been cleared.
TEST_F(SystemProxyFound, TheValueTheClientWroteIsItsOwnInTheNextRunToo) {
    task_wait::run(system_proxy_owner::set(QStringLiteral("127.0.0.1"), 23456));
    EXPECT_EQ(m_proxy.desktop, (Setting{true, {"127.0.0.1:23456"}}));
    Preferences::resetForTesting();  // the next run reads the file again

    SingboxService next;
    task_wait::run(next.clearSystemProxy());
    EXPECT_EQ(m_proxy.desktop, Setting{});

    // Cleared once, the value is no longer the client's.
    m_proxy.desktop = {true, {"127.0.0.1:23456"}};
    task_wait::run(next.clearSystemProxy());
    EXPECT_EQ(m_proxy.desktop, (Setting{true, {"127.0.0.1:23456"}}));
}

TEST(SystemProxyServers, WinInetValuesAreSplitIntoTheirProxies) {
    const struct {
        const char* value;
        QStringList servers;
    } cases[] = {
        {"127.0.0.1:12450", {"127.0.0.1:12450"}},
        {"http=127.0.0.1:12450;https=127.0.0.1:12450", {"127.0.0.1:12450", "127.0.0.1:12450"}},
        {"http=http://proxy.example:8080/; socks=socks.example:1080", {"proxy.example:8080", "socks.example:1080"}},
        {"", {}},
        {" ; ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(system_proxy::serversOfWinInet(QString::fromLatin1(c.value)), c.servers);
}

}  // namespace
