// The proxy settings page: the address it shows and copies, the service row and its
// install and removal through the service stand-in, the LAN switch against a running or
// stopped core, launch at login, the pull to refresh and the editors' counts.
#include "screens/dash/settings/proxy/proxy_settings_page.h"
#include "services/chain_proxy_store.h"
#include "services/routing_rule_store.h"

#include "screens/dash/settings/proxy/proxy_editor_fixture.h"
#include "service/service_standin.h"
#include "services/preferences.h"
#include "support/fake_native_channel.h"
#include "support/fake_network_interfaces.h"
#include "support/fake_process_runner.h"
#include "support/service_exe.h"
#include "support/standin_core.h"
#include "support/task_wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using settings_test::Scripted;
using Json = nlohmann::ordered_json;
using network_interfaces::Interface;

// Adds the routing mode to what Scripted already lets a test control. A test sets the public
// fields on a live page, and the overridden protected hook picks them up at the page's next read,
// so one page can be taken through several core states in a row.
class ScriptedProxySettings : public Scripted<ProxySettingsPageState> {
public:
    using Scripted::Scripted;
    // What the running core says of the mode; nothing: no core answers.
    std::optional<Connection::RoutingModes> coreModes;
    int modeReads = 0;

protected:
    QCoro::Task<Connection::RoutingModes> readRoutingMode() override {
        // Counted before the answer is built, so a read is counted even when coreModes is empty.
        ++modeReads;
        // Without coreModes the answer still names the mode "rule", but its last field is false.
        // The page must go by that flag: the pull to refresh test gets this fallback and expects
        // the mode to stay unknown. The answer is a local copy, so nothing of the page is needed
        // once it is made.
        const Connection::RoutingModes answer =
            coreModes.value_or(Connection::RoutingModes{QStringLiteral("rule"), {}, false});
        co_return answer;
    }
};

class ProxySettingsTest : public settings_test::SettingsFixture {
protected:
    void SetUp() override {
        // The base comes first: it points ProgramData at the temporary folder and attaches the
        // engine, the connection and the toasts to the screen, which the pages opened later depend
        // on.
        SettingsFixture::SetUp();
        // Opening a page asks for the launch at login state, so a default answer must be in place
        // before open() is called. Tests that need another outcome replace or remove these
        // handlers.
        channel->answer("getLaunchAtLogin", QVariant(false));
        channel->answer("setLaunchAtLogin", QVariant());
    }

    // The page as the settings page opens it, with its loads finished.
    ScriptedProxySettings* open(std::optional<QString> mode = QStringLiteral("rule")) {
        // The arguments and the page are both children of the screen. A test may delete its page
        // early, and one that it leaves behind goes with the screen when the fixture is destroyed.
        auto* args = new ProxySettingsArgs(
            std::move(mode), [this] { ++refreshCallbacks; }, &screen);
        auto* page = new ScriptedProxySettings(&screen);
        page->setArgs(args);
        // Returning only after the first loads means that a test can set the script fields and
        // connect to signals without picking up changes from the opening itself.
        settle(page);
        return page;
    }
    static void settle(ProxySettingsPageState* page) {
        // The wait runs the event loop, during which the page may be deleted. The guard then turns
        // null and ends the wait instead of letting the condition read a dead page.
        QPointer<ProxySettingsPageState> guard(page);
        // The service check and the launch at login query are separate loads, so both flags have
        // to be set. Neither needs the page's arguments: the service row test calls this on a page
        // that was given none.
        test_support::waitUntil([&] { return !guard || (guard->serviceKnown() && guard->launchAtLoginKnown()); });
        ManualClock::settle();
    }

    ScopedNativeChannel channel;
    FakeNetworkInterfaces interfaces;
    // Raised by the callback that open() hands to the page, so it counts how often the page told
    // its opener to reload.
    int refreshCallbacks = 0;
};

TEST(ProxySettingsAddress, FirstUsableAddressSkipsLoopbackAndLinkLocal) {
    struct Case {
        const char* what;
        std::vector<Interface> interfaces;
        std::optional<QString> expected;
    } cases[] = {
        {"nothing listed", {}, std::nullopt},
        {"loopback and link-local only",
         {{"lo", {"127.0.0.1", "::1"}}, {"eth0", {"169.254.10.2", "fe80::1"}}},
         std::nullopt},
        {"interfaces in order, addresses in order",
         {{"lo", {"127.0.0.1"}}, {"eth0", {"fe80::2", "192.168.1.20", "10.0.0.2"}}, {"wlan0", {"10.1.1.1"}}},
         QStringLiteral("192.168.1.20")},
        {"IPv6 listed first wins", {{"eth0", {"2001:db8::5", "192.168.1.20"}}}, QStringLiteral("2001:db8::5")},
        {"unreadable texts are passed over",
         {{"eth0", {"not an address", "", "172.16.0.9"}}},
         QStringLiteral("172.16.0.9")},
    };
    for (const auto& c : cases) EXPECT_EQ(proxy_settings::firstUsableAddress(c.interfaces), c.expected) << c.what;
}

TEST_F(ProxySettingsTest, AddressFollowsLanAccessAndTheKnownMode) {
    struct Case {
        const char* what;
        bool allowLan;
        std::vector<Interface> interfaces;
        bool enumerationFails;
        std::optional<QString> mode;
        bool shown;
        QString address;
    } cases[] = {
        {"LAN off", false, {{"eth0", {"192.168.1.20"}}}, false, QStringLiteral("rule"), true, "127.0.0.1:23456"},
        {"LAN on", true, {{"eth0", {"192.168.1.20"}}}, false, QStringLiteral("rule"), true, "192.168.1.20:23456"},
        {"LAN on without a usable address",
         true,
         {{"lo", {"127.0.0.1"}}},
         false,
         QStringLiteral("global"),
         true,
         "0.0.0.0:23456"},
        {"LAN on, listing fails", true, {}, true, QStringLiteral("rule"), true, "0.0.0.0:23456"},
        {"LAN on, IPv6 first",
         true,
         {{"eth0", {"2001:db8::5", "10.0.0.2"}}},
         false,
         QStringLiteral("rule"),
         true,
         "2001:db8::5:23456"},
        {"mode not known yet", false, {}, false, std::nullopt, false, "127.0.0.1:23456"},
    };
    // An engine whose inbound is not the product's first port: the page names the engine's.
    SingboxService::Options ports;
    // Each expected address ends in this number, so a page that used a fixed default port instead
    // of asking the attached engine would fail all the cases.
    ports.inboundPortBase = 23456;
    SingboxService core(ports);
    engine_scope::attach(screen, &core);
    for (const auto& c : cases) {
        // The preference and the interfaces are set before open(), because the page takes them in
        // while it loads.
        Preferences::instance().setBool("allow_lan", c.allowLan);
        interfaces.interfaces = c.interfaces;
        interfaces.fail = c.enumerationFails;
        auto* page = open(c.mode);
        EXPECT_EQ(page->allowLan(), c.allowLan) << c.what;
        EXPECT_EQ(page->addressShown(), c.shown) << c.what;
        EXPECT_EQ(page->address(), c.address) << c.what;

        // A marker text tells "nothing was copied" apart from a copy of the address, which a
        // cleared clipboard or one left over from the case before could not do reliably.
        QGuiApplication::clipboard()->setText("untouched");
        page->copyAddress();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.shown ? c.address : QString("untouched")) << c.what;
        EXPECT_EQ(newToasts(), c.shown ? QStringList{ok("settings.copied_addr", {c.address})} : QStringList{})
            << c.what;
        delete page;
    }
    // The local engine dies at the end of this test while the screen lives on in the fixture, so
    // the screen is given the fixture's engine back first. The pages that used the local one are
    // already deleted.
    engine_scope::attach(screen, &m_core);
}

// A missing service takes precedence over enhanced mode: with tun on and no service the text is
// still the "missing" one. The request to disconnect first appears only when the service is
// installed and tun is on.
TEST_F(ProxySettingsTest, ServiceRowFollowsTheServiceAndEnhancedMode) {
    struct Case {
        const char* what;
        bool serviceUp;
        bool tun;
        QString statusKey;
        bool installed;
    } cases[] = {
        {"not installed", false, false, "settings.service_desc_missing", false},
        {"not installed, enhanced mode on", false, true, "settings.service_desc_missing", false},
        {"installed", true, false, "settings.service_desc_installed", true},
        {"installed, enhanced mode on", true, true, "settings.service_disconnect_first", true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<testbed::ServiceStandIn> service;
        if (c.serviceUp) {
            service = std::make_unique<testbed::ServiceStandIn>(serviceDir());
            ASSERT_TRUE(service->start());
        }
        m_core.setTunMode(c.tun);
        auto* page = new ScriptedProxySettings(&screen);
        EXPECT_FALSE(page->serviceKnown()) << c.what;  // the spinner until the first check ends
        // Until the first check ends the key reads "missing" even when the service is up, so the
        // key means nothing without serviceKnown().
        EXPECT_EQ(page->serviceStatusKey(), "settings.service_desc_missing") << c.what;
        settle(page);
        EXPECT_TRUE(page->serviceKnown()) << c.what;
        EXPECT_EQ(page->serviceInstalled(), c.installed) << c.what;
        EXPECT_EQ(page->tunEnabled(), c.tun) << c.what;
        EXPECT_EQ(page->serviceStatusKey(), c.statusKey) << c.what;
        // The check bypasses the short answer cache: the service is asked every time.
        if (service) {
            // One check is exactly these two requests in this order. A second check during opening
            // would make the list four long, and an answer taken from the cache would leave it
            // shorter.
            EXPECT_EQ(service->requests, QStringList({"GET /version", "GET /status"})) << c.what;
        }
        delete page;
        service.reset();
        QFile::remove(serviceDir() + "/service.conf");
    }
}

// One page goes through three installs in turn: declined, successful, and failing while the
// service is up. After each, the installed state must come from asking the service, not from the
// outcome of the install.
TEST_F(ProxySettingsTest, InstallThroughTheServiceStandIn) {
    ScopedServiceExe exe;
    testbed::ServiceStandIn service(serviceDir());
    FakeProcessRunner runner;
    auto* page = open();
    ASSERT_FALSE(page->serviceInstalled());

    // Declined elevation: the failure's text, then the state as it really is.
    runner.answers = {FakeProcessRunner::result(223)};
    // The runner answers this install with exit code 223, which must reach the user as the text
    // for cancelled authorization rather than as a general failure.
    page->installService();
    test_support::waitUntil([&] { return !page->serviceBusy(); });
    EXPECT_EQ(newToasts(), QStringList{"error: " + i18n::tr("singbox.auth_cancelled")});
    EXPECT_TRUE(page->serviceKnown());
    EXPECT_FALSE(page->serviceInstalled());

    // The elevated install brings the service up; the page waits until it answers.
    runner.responder = [&](const process_runner::ProcessSpec&) -> FakeProcessRunner::Answer {
        // The service starts inside the elevated run, so it cannot be found before the run and may
        // not answer the moment the run returns. That is why the page has to poll for it.
        service.start();
        return FakeProcessRunner::result(0);
    };
    page->installService();
    EXPECT_TRUE(page->serviceBusy());  // the spinner while the service is polled
    test_support::waitUntil([&] { return !page->serviceBusy(); }, 10000);
    EXPECT_TRUE(page->serviceInstalled());
    EXPECT_EQ(newToasts(), QStringList{ok("settings.service_installed_toast")});
    // The second extra environment entry carries the command line for the elevated run. Its first
    // word is the action, and the rest is left unchecked here.
    EXPECT_EQ(runner.calls.back().extraEnvironment[1].second.section(' ', 0, 0), "install");

    // An install that ran but left nothing reachable re-reads the state too.
    exe.setPresent(false);
    // With the executable absent the install ends in an error although the service from the
    // previous step still runs. A failed install must therefore not be shown as "not installed".
    page->installService();
    test_support::waitUntil([&] { return !page->serviceBusy(); });
    EXPECT_EQ(newToasts(), QStringList{"error: " + i18n::tr("singbox.service_exe_missing")});
    EXPECT_TRUE(page->serviceInstalled());  // the service still answers
}

TEST_F(ProxySettingsTest, UninstallAsksFirstAndRemembersTheDeclinedOffer) {
    auto service = std::make_unique<testbed::ServiceStandIn>(serviceDir());
    ASSERT_TRUE(service->start());
    FakeProcessRunner runner;
    runner.responder = [&](const process_runner::ProcessSpec&) -> FakeProcessRunner::Answer {
        // The service is held by pointer so that the elevated run can take it down midway, as a
        // real removal would. Checks made after the run then find nothing answering.
        service.reset();
        QFile::remove(serviceDir() + "/service.conf");
        return FakeProcessRunner::result(0);
    };
    auto* page = open();
    ASSERT_TRUE(page->serviceInstalled());

    // Cancel and dismiss leave everything as it is.
    for (const bool dismiss : {false, true}) {
        page->confirmUninstallService();
        ManualClock::settle();
        ASSERT_NE(topSheet(), nullptr);
        EXPECT_EQ(topSheet()->kind(), Sheet::UninstallService);
        // The sheet can end without an answer or with an explicit no. Both must count as a
        // refusal, so neither may start the runner.
        if (dismiss) topSheet()->dismiss();
        else topSheet()->close(false);
        ManualClock::settle();
        EXPECT_TRUE(runner.calls.empty());
    }

    page->confirmUninstallService();
    ManualClock::settle();
    topSheet()->close(true);
    // Both conditions are needed. Right after the sheet closes the page may not be busy yet, and a
    // wait on serviceBusy() alone could end before the removal has begun.
    test_support::waitUntil([&] { return !runner.calls.empty() && !page->serviceBusy(); });
    EXPECT_FALSE(page->serviceInstalled());
    EXPECT_EQ(Preferences::instance().getBool("daemon_prompt_declined"), true);
    EXPECT_EQ(newToasts(), QStringList{ok("settings.service_uninstalled_toast")});
    EXPECT_EQ(runner.calls[0].extraEnvironment[1].second, "uninstall --name \"" + SingboxDaemon::serviceName() + "\"");
}

// The page is deleted from inside the elevated run, so the rest of the flow has to work without
// it. Exit code 0 still stores the declined offer, code 5 stores nothing, and neither shows a
// toast.
TEST_F(ProxySettingsTest, UninstallEndsItsWorkAfterThePageHasGone) {
    struct Case {
        const char* what;
        int exitCode;
        std::optional<bool> declined;
    } cases[] = {
        {"removed", 0, true},
        {"removal failed", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        // The first case stores true. Without this removal the second would find that value and
        // could not show that a failed removal leaves the preference unset.
        Preferences::instance().remove("daemon_prompt_declined");
        testbed::ServiceStandIn service(serviceDir());
        ASSERT_TRUE(service.start());
        auto* page = open();
        FakeProcessRunner runner;
        // The elevated run ends only after the page has closed.
        runner.responder = [&](const process_runner::ProcessSpec&) -> FakeProcessRunner::Answer {
            delete page;
            return FakeProcessRunner::result(c.exitCode);
        };
        // Calls the flow directly, past the confirmation sheet, and does not wait on its task,
        // since the page that started it is gone before it ends.
        page->uninstallServiceFlow();
        ManualClock::settle();
        EXPECT_EQ(runner.calls.size(), 1u) << c.what;
        EXPECT_EQ(Preferences::instance().getBool("daemon_prompt_declined"), c.declined) << c.what;
        EXPECT_EQ(newToasts(), QStringList{}) << c.what;
    }
}

// After a failed restart the page asks once more whether a core runs. If one does, it is the old
// core with the old setting, so the switch and the preference go back to off. If none does, the
// new value stays for the next connect and only the message reports the failure.
TEST_F(ProxySettingsTest, LanSwitchRestartsOnlyARunningCoreAndShowsWhatItRunsWith) {
    struct Case {
        const char* what;
        bool running;
        bool runningThrows;
        bool restartAnswer;
        bool restartThrows;
        bool runningAfterRestart;
        int restarts;
        bool shownAfter;
        bool storedAfter;
        QStringList toasts;
    } cases[] = {
        {"core stopped: the next connect reads it", false, false, true, false, false, 0, true, true, {}},
        {"running check fails: no message", false, true, true, false, false, 0, true, true, {}},
        {"restarted", true, false, true, false, true, 1, true, true, {ok("settings.lan_enabled")}},
        {"restart refused, the old core still runs",
         true,
         false,
         false,
         false,
         true,
         1,
         false,
         false,
         {err("settings.lan_apply_failed")}},
        {"restart failed, no core left",
         true,
         false,
         false,
         true,
         false,
         1,
         true,
         true,
         {err("settings.lan_restart_failed")}},
    };
    for (const auto& c : cases) {
        Preferences::instance().setBool("allow_lan", false);
        auto* page = open();
        page->running = c.running;
        page->runningThrows = c.runningThrows;
        page->restartAnswer = c.restartAnswer;
        page->restartThrows = c.restartThrows;
        // Takes effect when restartCore() is called, before it answers or throws, so the running
        // check that follows a failure sees this value. Cases that never restart leave it unused.
        page->runningAfterRestart = c.runningAfterRestart;
        QList<bool> shown;
        // The page is also the context object, so the connection ends when the page is deleted at
        // the end of the case. Recording each value shows the switch moving to on first, even in
        // the case that later takes it back.
        QObject::connect(page, &ProxySettingsPageState::allowLanChanged, page, [&] { shown << page->allowLan(); });
        page->setAllowLan(true);
        ManualClock::settle();
        ASSERT_FALSE(shown.isEmpty()) << c.what;
        EXPECT_TRUE(shown.front()) << c.what;  // at once, whatever follows
        EXPECT_EQ(page->restarts, c.restarts) << c.what;
        EXPECT_EQ(page->allowLan(), c.shownAfter) << c.what;
        EXPECT_EQ(Preferences::instance().getBool("allow_lan"), c.storedAfter) << c.what;
        EXPECT_EQ(newToasts(), c.toasts) << c.what;
        delete page;
    }

    // Switching off while running says so too.
    auto* page = open();
    // The last case left allow_lan stored as true, so this page opened with the switch on and
    // turning it off is a real change.
    page->running = true;
    page->setAllowLan(false);
    ManualClock::settle();
    EXPECT_EQ(newToasts(), QStringList{ok("settings.lan_disabled")});
    EXPECT_EQ(Preferences::instance().getBool("allow_lan"), false);
}

// The first restart would fail at 1000 ms, but at 100 ms the switch is turned off and that restart
// succeeds at once. When the clock reaches 2100 ms the first failure has arrived and must be
// dropped, so the only toast is the one for switching off.
TEST_F(ProxySettingsTest, AFailedRestartDoesNotUndoALaterChange) {
    ManualClock clock;
    Preferences::instance().setBool("allow_lan", false);
    auto* page = open();
    page->running = true;
    page->restartAnswer = false;
    page->restartTakes = std::chrono::milliseconds(1000);
    page->setAllowLan(true);  // its restart fails a second later
    clock.advance(std::chrono::milliseconds(100));
    // The first restart copied its answer and duration before it began to wait, so these new
    // values apply to the second one alone.
    page->restartAnswer = true;
    page->restartTakes = std::chrono::milliseconds(0);
    page->setAllowLan(false);  // restarts at once
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(page->allowLan());
    EXPECT_EQ(Preferences::instance().getBool("allow_lan"), false);
    EXPECT_EQ(newToasts(), QStringList{ok("settings.lan_disabled")});
}

TEST_F(ProxySettingsTest, LaunchAtLogin) {
    // A query that fails answers "off": the switch is usable and shows off.
    channel->handlers.remove("getLaunchAtLogin");
    auto* page = open();
    EXPECT_TRUE(page->launchAtLoginKnown());
    EXPECT_FALSE(page->launchAtLogin());

    channel->answer("getLaunchAtLogin", QVariant(true));
    // The handler throws a platform error whose message, not its code, is expected in the toast.
    // The query now answers true, so the read after the failure differs from what the page showed
    // before.
    channel->handlers["setLaunchAtLogin"] = [](const QVariantMap&) -> QVariant {
        throw native_channel::PlatformError("REG", "access denied");
    };
    QList<bool> shown;
    QObject::connect(page, &ProxySettingsPageState::changed, page, [&] { shown << page->launchAtLogin(); });
    page->setLaunchAtLogin(false);
    ManualClock::settle();
    EXPECT_EQ(newToasts(), QStringList{err("settings.launch_at_login_failed", {"access denied"})});
    EXPECT_EQ(shown, QList<bool>({false, true}));  // at once, then read again from the system

    channel->answer("setLaunchAtLogin", QVariant());
    page->setLaunchAtLogin(false);
    ManualClock::settle();
    // The query still answers true here, so a page showing off has kept the value it set. The
    // system is read again after a failure, not after a success.
    EXPECT_FALSE(page->launchAtLogin());
    EXPECT_TRUE(newToasts().isEmpty());
    EXPECT_EQ(channel->calls.back().second.value("enabled"), QVariant(false));
}

// A refresh with no core answering leaves the mode as it was, while an answer that holds no mode
// clears it. The opener is called back in both cases, as long as the page still exists.
TEST_F(ProxySettingsTest, PullToRefreshTakesTheCoresModeAndCallsBack) {
    auto* page = open(std::nullopt);
    EXPECT_FALSE(page->addressShown());

    // A pull past the header's threshold runs it. No running core answers: the mode
    // stays unknown, the settings page still reloads.
    page->refresher()->drag(PullRefresh::kThreshold + 1);
    // Dragging one unit past the threshold is not enough by itself; the release is what starts the
    // refresh.
    page->refresher()->release();
    test_support::waitUntil([&] { return refreshCallbacks == 1; }, 2000);
    EXPECT_EQ(page->refresher()->phase(), PullRefresh::Done);
    EXPECT_FALSE(page->addressShown());
    EXPECT_EQ(refreshCallbacks, 1);

    page->coreModes = Connection::RoutingModes{QStringLiteral("global"), {"rule", "global"}, true};
    interfaces.interfaces = {{"eth0", {"10.0.0.7"}}};
    Preferences::instance().setBool("allow_lan", true);
    // This enabled rule would make the count 1 if the refresh read the store again, which is what
    // the check for 0 below relies on.
    task_wait::run(RoutingRuleStore::save({RoutingRule{"domain", "a.com", "", "proxy", true}}));
    task_wait::run(page->refreshFlow());
    EXPECT_TRUE(page->addressShown());
    EXPECT_EQ(page->clashMode(), QStringLiteral("global"));
    EXPECT_EQ(page->localIp(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(refreshCallbacks, 2);
    // The LAN preference and the counts are not read again by a refresh.
    EXPECT_FALSE(page->allowLan());
    EXPECT_EQ(page->ruleCount(), 0);

    // An answer without a mode forgets it.
    page->coreModes = Connection::RoutingModes{std::nullopt, {"rule", "global"}, true};
    task_wait::run(page->refreshFlow());
    EXPECT_FALSE(page->addressShown());

    // Closed during the refresh: the settings page is not called back.
    channel->handlers["getLaunchAtLogin"] = [&](const QVariantMap&) -> QVariant {
        delete page;
        return QVariant(true);
    };
    // Started without waiting for its task, because the launch at login query inside it deletes
    // the page. The count stays at 3: one from the pull and two from the refreshes that were
    // awaited.
    page->refreshFlow();
    ManualClock::settle();
    EXPECT_EQ(refreshCallbacks, 3);
}

// The counts cover enabled entries only: of two saved rules one is enabled, giving 1, and the
// single disabled chain proxy gives 0.
TEST_F(ProxySettingsTest, EditorEntriesShowTheirCountsAgainAfterTheyClose) {
    task_wait::run(RoutingRuleStore::save(
        {RoutingRule{"domain", "a.com", "", "proxy", true}, RoutingRule{"domain", "b.com", "", "proxy", false}}));
    task_wait::run(ChainProxyStore::save({ChainProxy{"Office", "socks", "h", 1080, "", "", "", false}}));
    auto* page = open();
    EXPECT_EQ(page->ruleCount(), 1);
    EXPECT_EQ(page->chainCount(), 0);

    page->openRoutingRules();
    ManualClock::settle();
    ASSERT_EQ(Navigator::instance().topId(), Route::RoutingRules);
    task_wait::run(RoutingRuleStore::save({RoutingRule{"domain", "a.com", "", "proxy", true},
                                           RoutingRule{"domain", "b.com", "", "proxy", true},
                                           RoutingRule{"ip_cidr", "10.0.0.0/8", "", "direct", true}}));
    // The store already holds three enabled rules, but the page keeps its old count while the
    // editor is open. Closing the editor is what makes it read again.
    EXPECT_EQ(page->ruleCount(), 1);
    Navigator::instance().pop();
    test_support::waitUntil([&] { return page->ruleCount() == 3; }, 1000);
    EXPECT_EQ(page->ruleCount(), 3);

    page->openChainProxy();
    ManualClock::settle();
    // Makes sure the editor is on top before the pop below, which would otherwise remove some
    // other route.
    ASSERT_EQ(Navigator::instance().topId(), Route::ChainProxy);
    task_wait::run(ChainProxyStore::save({ChainProxy{"Office", "socks", "h", 1080, "", "", "", true}}));
    Navigator::instance().pop();
    test_support::waitUntil([&] { return page->chainCount() == 1; }, 1000);
    EXPECT_EQ(page->chainCount(), 1);
}

}  // namespace
