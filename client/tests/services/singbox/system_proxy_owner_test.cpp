// The desktop's proxy setting as the engine finds it at start (the start-up's clear), at a
// core's loss and at exit (the clean-up's clear): only the client's own setting ends, and what
// the user had before the client's first set comes back exactly; the user's own, or another
// program's, stays as it was, with one log line.
#include "services/singbox/system_proxy_owner.h"
#include "platform/app_logger.h"
#include "platform/system_proxy.h"
#include "services/singbox/singbox_service.h"
#include "support/desktop_settings.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/journal_links.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace {

using system_proxy::Owner;
using system_proxy::Setting;
using system_proxy::Values;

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

// Found with no record of what the client wrote (none yet, or one lost with the preferences):
// the ports tell. The engine's ranges in the product: the inbound's 12450-12469, the Clash
// API's 12440-12459.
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

// With a record, the keys the client wrote decide, each holding the client's value or the one
// it had before; the keys it never writes say nothing.
TEST(SystemProxyOwnership, TheKeysTheClientWroteDecide) {
    const Values written = {{"mode", "'manual'"}, {"http.host", "'127.0.0.1'"}, {"http.port", "12450"}};
    const Values off = {{"mode", "'none'"}, {"http.host", "''"}, {"http.port", "8080"}};
    const Values users = {{"mode", "'manual'"}, {"http.host", "'10.1.2.3'"}, {"http.port", "3128"}};
    const auto now = [](Values values, QStringList servers = {}) {
        return std::optional<Setting>(Setting{true, std::move(servers), std::move(values)});
    };
    const struct {
        const char* what;
        Values saved;
        std::optional<Setting> found;
        Owner owner;
    } cases[] = {
        {"every key the client's", off, now(written, {"127.0.0.1:12450", "socks.example:1080"}), Owner::client},
        {"a set cut short: the mode still the user's", off,
         now({{"mode", "'none'"}, {"http.host", "'127.0.0.1'"}, {"http.port", "8080"}}), Owner::client},
        {"every key back as it was", off, now(off), Owner::none},
        {"the user's host since", off, now({{"mode", "'manual'"}, {"http.host", "'10.9.9.9'"}, {"http.port", "12450"}}),
         Owner::foreign},
        {"an automatic configuration since", off,
         now({{"mode", "'auto'"}, {"http.host", "'127.0.0.1'"}, {"http.port", "12450"}}), Owner::foreign},
        {"a key that no longer reads", off, now({{"mode", "'manual'"}, {"http.port", "12450"}}), Owner::foreign},
        {"the user's manual mode is no sign of the client", users, now(users), Owner::none},
        {"the user's manual proxy under the client's", users, now(written), Owner::client},
        {"nothing could be read before the set", {}, now(written), Owner::client},
        {"nothing can be read now", off, std::nullopt, Owner::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(system_proxy::ownerOf(c.found, {{}, written, c.saved}), c.owner);
    }
}

// The real gsettings keeps the desktop's setting: what the user had before the client's
// first set is there again after the client's clear, key for key as the tool prints it, in
// the same run and in the next one after a crash; a set after a set (a reconnect at another
// port) keeps what the user had.
class DesktopProxyRestored : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::DesktopSettings::available())
            FAIL() << "gsettings and the desktop's proxy schemas are missing (scripts/install-deps.sh)";
        app_logger::appLogger().setConsoleEnabled(false);
    }
    void TearDown() override { app_logger::appLogger().setConsoleEnabled(true); }

    struct Key {
        const char* schema;
        const char* key;
        const char* value;
    };
    static void lay(const test_support::DesktopSettings& desktop, const std::vector<Key>& keys) {
        for (const Key& k : keys) ASSERT_TRUE(desktop.set(k.schema, k.key, k.value)) << k.schema << " " << k.key;
    }
    static QCoro::Task<bool> clear() { return system_proxy_owner::clearOwn({{12450, 12469}}); }
};

TEST_F(DesktopProxyRestored, WhatTheUserHadComesBackExactly) {
    const struct {
        const char* what;
        std::vector<Key> users;
    } cases[] = {
        {"nothing set", {}},
        {"a manual proxy",
         {{"http", "host", "10.1.2.3"},
          {"http", "port", "3128"},
          {"https", "host", "10.1.2.3"},
          {"https", "port", "3128"},
          {"", "mode", "manual"}}},
        {"a manual proxy with a SOCKS host",
         {{"http", "host", "10.1.2.3"},
          {"http", "port", "3128"},
          {"https", "host", "10.1.2.3"},
          {"https", "port", "3128"},
          {"socks", "host", "10.1.2.3"},
          {"socks", "port", "1080"},
          {"", "mode", "manual"}}},
        {"a SOCKS proxy alone",
         {{"socks", "host", "socks.example"}, {"socks", "port", "1080"}, {"", "mode", "manual"}}},
        {"an automatic configuration", {{"", "autoconfig-url", "http://wpad.example/proxy.pac"}, {"", "mode", "auto"}}},
        {"hosts kept with the proxy off", {{"http", "host", "10.1.2.3"}, {"http", "port", "3128"}}},
        {"a host the tool prints in double quotes", {{"http", "host", "\"it's.example\""}, {"", "mode", "manual"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::DesktopSettings desktop;
        TempAppDir appDir;
        lay(desktop, c.users);
        const QString before = desktop.dump();

        task_wait::run(system_proxy_owner::set(QStringLiteral("127.0.0.1"), 12450));
        const QString set = desktop.dump();
        EXPECT_TRUE(set.contains("org.gnome.system.proxy mode 'manual'\n")) << set.toStdString();
        EXPECT_TRUE(set.contains("org.gnome.system.proxy.https host '127.0.0.1'\n")) << set.toStdString();
        EXPECT_TRUE(set.contains("org.gnome.system.proxy.https port 12450\n")) << set.toStdString();
        task_wait::run(system_proxy_owner::set(QStringLiteral("127.0.0.1"), 12451));
        EXPECT_TRUE(desktop.dump().contains("org.gnome.system.proxy.http port 12451\n"));

        Preferences::resetForTesting();  // the next run reads the record from the file
        test_support::CountingRunner counted;
        EXPECT_TRUE(task_wait::run(clear()));
        EXPECT_EQ(desktop.dump(), before);
        // One process reads the setting; the rest write it.
        EXPECT_EQ(counted.commands().filter(QRegularExpression("^gsettings (get|list)")),
                  QStringList({"gsettings list-recursively org.gnome.system.proxy"}));

        // Put back once, the setting is the user's again: a second clear leaves it.
        EXPECT_FALSE(task_wait::run(clear()));
        EXPECT_EQ(desktop.dump(), before);
    }
}

// A key the client wrote that the user changed since makes the setting the user's: left as
// the user made it, keys the client wrote included.
TEST_F(DesktopProxyRestored, ASettingTheUserChangedMeanwhileIsLeftAsItIs) {
    const struct {
        const char* what;
        std::vector<Key> users;
        Key change;
    } cases[] = {
        {"a manual proxy with a SOCKS host, its HTTP host changed",
         {{"http", "host", "10.1.2.3"}, {"socks", "host", "10.1.2.3"}, {"", "mode", "manual"}},
         {"http", "host", "10.9.9.9"}},
        {"nothing set, then an automatic configuration", {}, {"", "mode", "auto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::DesktopSettings desktop;
        TempAppDir appDir;
        lay(desktop, c.users);
        task_wait::run(system_proxy_owner::set(QStringLiteral("127.0.0.1"), 12450));
        lay(desktop, {c.change});
        const QString changed = desktop.dump();
        LogBuffer::instance().clear();
        EXPECT_FALSE(task_wait::run(clear()));
        EXPECT_EQ(desktop.dump(), changed);
        EXPECT_EQ(leftAsItIs(), 1);
    }
}

// After a core's death the clear starts two processes before the proxy has ended: one reads
// the whole setting, the next turns the mode back; a quit of a client that never set the proxy
// reads the user's setting once and writes nothing.
TEST_F(DesktopProxyRestored, TheClearReadsOnceAndEndsTheProxyWithItsFirstWrite) {
    {
        test_support::DesktopSettings desktop;
        TempAppDir appDir;
        task_wait::run(system_proxy_owner::set(QStringLiteral("127.0.0.1"), 12450));
        test_support::CountingRunner counted;
        ASSERT_TRUE(task_wait::run(clear()));
        ASSERT_GE(counted.commands().size(), 2);
        EXPECT_EQ(counted.commands().mid(0, 2), QStringList({"gsettings list-recursively org.gnome.system.proxy",
                                                             "gsettings set org.gnome.system.proxy mode 'none'"}));
    }
    test_support::DesktopSettings desktop;
    TempAppDir appDir;
    lay(desktop, {{"http", "host", "10.1.2.3"},
                  {"http", "port", "3128"},
                  {"https", "host", "10.1.2.3"},
                  {"https", "port", "3128"},
                  {"socks", "host", "10.1.2.3"},
                  {"socks", "port", "1080"},
                  {"", "mode", "manual"}});
    QStringList journal;
    JournalLinks links{journal};
    SingboxService core;
    test_support::CountingRunner counted;
    task_wait::run(core.shutdownForExit());
    EXPECT_EQ(counted.commands().filter(QRegularExpression("^gsettings ")),
              QStringList({"gsettings list-recursively org.gnome.system.proxy"}));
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
