// The home state without a panel: the node application's decision (keep, reload, connect or
// nothing) with the engine calls it makes, the check at creation, the callback slots, the
// layouts, the dashboard's tabs and the sign-out after an expired session.
#include "platform/app_logger.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/request_seams.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/singbox_subscription.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/fake_home_engine.h"
#include "support/home_state_probe.h"
#include "support/manual_clock.h"
#include "support/standin_core.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace {

NodeList nodesOf(const QString& links) { return SingboxSubscription::parseNodesFromSubscriptionText(links); }

const QString kLinks = QStringLiteral(
    "trojan://secret-1@hk1.tovra.test:443?sni=hk1.tovra.test#HK%2001\n"
    "trojan://secret-2@jp2.tovra.test:8443?sni=jp2.tovra.test#JP%2002\n"
    "ss://YWVzLTEyOC1nY206c2VjcmV0LTM@us3.tovra.test:8388#US%2003");

SubscribeData withPlan(bool plan = true) {
    SubscribeData s;
    if (plan) s.planId = 1;
    s.token = QStringLiteral("0123456789abcdef0123456789abcdef");
    return s;
}

QStringList logLines(const QString& prefix) {
    QStringList out;
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(prefix)) out << e.message;
    return out;
}

class HomeStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        request::seams::reset();
        m_core.tunEnabled = false;
        m_core.inboundPort = 12450;
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        m_core.tunEnabled = false;
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        TrayService::resetForTesting();
        request::seams::reset();
        ManualClock::settle();
    }

    TempAppDir m_dir;
    ManualClock m_clock;
    SingboxService m_core;
    FakeHomeEngine m_engine;
};

// The fingerprint covers every field that reaches a node's outbound, so a credential or
// transport changed on the panel reaches the running core; names and order do not count.
TEST_F(HomeStateTest, FingerprintCoversWhatReachesTheOutbound) {
    const QString vless = QStringLiteral(
        "vless://"
        "5f0c2a5e-8d51-4b8e-9e51-3c0f4a6a7b10@hk2.tovra.test:443?type=tcp&security=tls&sni=www.tovra.test#HK%2002");
    const QString vmessJson = QStringLiteral(
        R"({"v":"2","ps":"JP 01","add":"jp1.tovra.test","port":"443","id":"3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15","aid":"0","net":"ws","type":"none","host":"cdn.tovra.test","path":"/ray","tls":"tls","sni":"cdn.tovra.test"})");
    const QString vmess = QStringLiteral("vmess://") + QString::fromLatin1(vmessJson.toUtf8().toBase64());
    const QString trojan = QStringLiteral("trojan://secret-1@sg3.tovra.test:443?sni=sg3.tovra.test#SG%2003");
    const auto fp = [](QStringList links) { return HomePageState::fingerprintOf(nodesOf(links.join('\n'))); };
    const auto vmessWith = [&](const char* from, const char* to) {
        return QStringLiteral("vmess://") +
               QString::fromLatin1(
                   QString(vmessJson).replace(QString::fromLatin1(from), QString::fromLatin1(to)).toUtf8().toBase64());
    };
    const QString base = fp({vless, vmess, trojan});
    ASSERT_EQ(nodesOf(QStringList({vless, vmess, trojan}).join('\n')).size(), 3u);
    const struct {
        const char* name;
        QStringList links;
        bool same;
    } cases[] = {
        {"another order", {trojan, vless, vmess}, true},
        {"another name",
         {QString(vless).replace(QStringLiteral("HK%2002"), QStringLiteral("Hong%20Kong")), vmess, trojan},
         true},
        {"a password reset",
         {vless, vmess, QString(trojan).replace(QStringLiteral("secret-1"), QStringLiteral("secret-9"))},
         false},
        {"a UUID reset",
         {QString(vless).replace(QStringLiteral("5f0c2a5e"), QStringLiteral("6a1d3b6f")), vmess, trojan},
         false},
        {"another SNI",
         {QString(vless).replace(QStringLiteral("sni=www"), QStringLiteral("sni=cdn")), vmess, trojan},
         false},
        {"TLS turned off", {QString(vless).replace(QStringLiteral("&security=tls"), QString()), vmess, trojan}, false},
        {"another transport path", {vless, vmessWith("/ray", "/v2"), trojan}, false},
        {"another transport", {vless, vmessWith("\"ws\"", "\"grpc\""), trojan}, false},
        {"another port",
         {vless, vmess, QString(trojan).replace(QStringLiteral(":443?"), QStringLiteral(":8443?"))},
         false},
        {"a node less", {vless, vmess}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(fp(c.links) == base, c.same) << c.name;
    EXPECT_EQ(HomePageState::fingerprintOf({}), QString());

    // Records read back from a stored snapshot: an address and port kept inside "rawConfig"
    // stand in for the missing top-level ones, so the snapshot's core is not reloaded for them.
    const NodeRecord fromLink = nodesOf(trojan).front();
    nlohmann::ordered_json stored = fromLink.toJson();
    stored["rawConfig"]["address"] = stored["address"];
    stored["rawConfig"]["port"] = stored["port"];
    stored.erase("address");
    stored.erase("port");
    const auto reread = NodeRecord::fromJson(stored);
    ASSERT_TRUE(reread);
    EXPECT_EQ(HomePageState::fingerprintOf({*reread}), HomePageState::fingerprintOf({fromLink}));
    EXPECT_TRUE(HomePageState::fingerprintOf({fromLink}).startsWith(QStringLiteral("sg3.tovra.test:443:trojan:")));
}

TEST_F(HomeStateTest, NodeApplicationKeepsReloadsConnectsOrDoesNothing) {
    const NodeList nodes = nodesOf(kLinks);
    ASSERT_EQ(nodes.size(), 3u);
    const QString same = HomePageState::fingerprintOf(nodes);
    const NodeList renamed = nodesOf(QString(kLinks).replace(QStringLiteral("HK%2001"), QStringLiteral("Hong%20Kong")));
    const NodeList older = nodesOf(kLinks.section(QLatin1Char('\n'), 0, 1));
    const QString changed = HomePageState::fingerprintOf(older);
    enum class Running { notAsked, yes, no, fails };
    const struct {
        const char* name;
        bool connected;
        std::optional<QString> applied;
        Running running;
        NodeList list;
        bool plan;
        QStringList calls;
        bool connectedAfter;
        bool fingerprintIsNew;  // else the applied one is kept
        size_t nodesAfter;
    } cases[] = {
        {"no plan: nothing at all", true, same, Running::notAsked, nodes, false, {}, true, false, 2},
        {"empty list, core off: no start", false, std::nullopt, Running::notAsked, {}, true, {}, false, false, 2},
        {"empty list, core on: kept", true, same, Running::notAsked, {}, true, {}, true, false, 2},
        {"running, unchanged: kept", true, same, Running::notAsked, renamed, true, {}, true, true, 3},
        {"running, changed: reload", true, changed, Running::notAsked, nodes, true, {"reload 3 tun=0"}, true, true, 3},
        {"running, adopted without a fingerprint: reload",
         true,
         std::nullopt,
         Running::notAsked,
         nodes,
         true,
         {"reload 3 tun=0"},
         true,
         true,
         3},
        {"off, none applied: connect",
         false,
         std::nullopt,
         Running::notAsked,
         nodes,
         true,
         {"connect 3 tun=0"},
         true,
         true,
         3},
        {"off, changed: connect without asking",
         false,
         changed,
         Running::notAsked,
         nodes,
         true,
         {"connect 3 tun=0"},
         true,
         true,
         3},
        {"off, unchanged, the core answers running: kept",
         false,
         same,
         Running::yes,
         nodes,
         true,
         {"isRunning"},
         true,
         true,
         3},
        {"off, unchanged, the core is not running: connect",
         false,
         same,
         Running::no,
         nodes,
         true,
         {"isRunning", "connect 3 tun=0"},
         true,
         true,
         3},
        {"off, unchanged, the question fails: connect",
         false,
         same,
         Running::fails,
         nodes,
         true,
         {"isRunning", "connect 3 tun=0"},
         true,
         true,
         3},
    };
    for (const auto& c : cases) {
        HomePageState home(m_core);
        HomeStateProbe::set(home, c.connected, c.applied, older);
        m_engine.calls.clear();
        m_engine.running = c.running == Running::yes;
        m_engine.isRunningFails = c.running == Running::fails;
        test_support::waitFor(home.applyNodes(c.list, withPlan(c.plan)));
        EXPECT_EQ(m_engine.calls, c.calls) << c.name;
        EXPECT_EQ(home.connected(), c.connectedAfter) << c.name;
        EXPECT_EQ(home.appliedFingerprint(),
                  c.fingerprintIsNew ? std::optional<QString>(HomePageState::fingerprintOf(c.list)) : c.applied)
            << c.name;
        EXPECT_EQ(home.nodes().size(), c.nodesAfter) << c.name;
    }
}

TEST_F(HomeStateTest, AfterAStartTheProxyFollowsAndTheRuleSetsRefreshFiveSecondsLater) {
    const NodeList nodes = nodesOf(kLinks);
    {
        HomePageState home(m_core);
        HomeStateProbe::proxyOn(home, true);
        m_core.tunEnabled = true;
        m_core.inboundPort = 12453;
        test_support::waitFor(home.applyNodes(nodes, withPlan()));
        EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=1", "setProxy"}));
        m_clock.advance(std::chrono::milliseconds(4999));
        EXPECT_EQ(m_engine.count(QStringLiteral("rulesets")), 0);
        m_clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(m_engine.calls.last(), QStringLiteral("rulesets 12453"));
    }
    // A failed start changes nothing but the node list, and the next one tries again.
    m_engine.calls.clear();
    m_engine.connectFails = true;
    auto home = std::make_unique<HomePageState>(m_core);
    test_support::waitFor(home->applyNodes(nodes, withPlan()));
    EXPECT_FALSE(home->connected());
    EXPECT_FALSE(home->appliedFingerprint().has_value());
    EXPECT_EQ(home->nodes().size(), 3u);
    EXPECT_EQ(logLines(QStringLiteral("[Home] load core config failed: ")).size(), 1);
    m_engine.connectFails = false;
    test_support::waitFor(home->applyNodes(nodes, withPlan()));
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 2);
    EXPECT_TRUE(home->connected());
    // The screen closed before the delay ran out: no refresh.
    home.reset();
    m_clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(m_engine.count(QStringLiteral("rulesets")), 0);
}

// A start that fails leaves the card saying why, in the engine's words, with a retry that
// starts again; "preparing" shows only while a start runs.
TEST_F(HomeStateTest, AFailedStartIsToldWithItsReasonAndTheRetryStartsAgain) {
    const NodeList nodes = nodesOf(kLinks);
    const QString line = QStringLiteral("FATAL[0000] initialize router: parse rule-set[0]: unexpected EOF");
    const struct {
        const char* name;
        bool reload;        // a core ran: the start is a reload
        bool coreSurvives;  // the reload failed with the old core still up
        std::optional<QString> refusal;
        std::optional<QString> shown;  // the reason on the card
    } cases[] = {
        {"the start fails", false, false, std::nullopt, QStringLiteral("core rejected the configuration")},
        {"the core refuses the configuration", false, false, line,
         i18n::tr(QStringLiteral("singbox.start_failed_detail"), {line})},
        {"a reload fails and takes the core down", true, false, std::nullopt,
         QStringLiteral("core rejected the configuration")},
        {"a reload fails, the old core still runs", true, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogBuffer::instance().clear();
        HomePageState home(m_core);
        HomeStateProbe::subscribe(home);
        if (c.reload) HomeStateProbe::set(home, true, QStringLiteral("older"));
        m_engine.calls.clear();
        m_engine.running = c.coreSurvives;
        m_engine.connectFails = m_engine.reloadFails = true;
        m_engine.refusal = c.refusal;
        m_engine.holdStarts = true;
        // Named: a coroutine lambda's captures live in the lambda object, which must outlive it.
        auto apply = [&]() -> QCoro::Task<void> { co_await home.applyNodes(nodes, withPlan()); };
        auto applying = apply();
        ManualClock::settle();
        EXPECT_TRUE(home.starting());
        EXPECT_FALSE(home.canRetryConnect()) << "no retry while the start runs";
        m_engine.holdStarts = false;
        test_support::waitFor(std::move(applying));
        EXPECT_FALSE(home.starting());
        EXPECT_EQ(home.engineFailure(), c.shown);
        EXPECT_EQ(home.canRetryConnect(), c.shown.has_value());
        EXPECT_EQ(home.connected(), c.coreSurvives);
        EXPECT_EQ(logLines(QStringLiteral("[Home] load core config failed: ")).size(), 1);
        if (!c.shown) continue;

        // The cause is gone: the retry starts the core with the nodes it has.
        m_engine.connectFails = m_engine.reloadFails = false;
        test_support::waitFor(home.retryConnect());
        EXPECT_TRUE(home.connected());
        EXPECT_FALSE(home.hasEngineFailure());
        EXPECT_FALSE(home.canRetryConnect());
        EXPECT_EQ(m_engine.count(QStringLiteral("connect")) + m_engine.count(QStringLiteral("reload")), 2);
    }
    m_engine.refusal.reset();
}

// The engine lost the core that ran: the screen says not connected (the hero too, with
// enhanced mode still wanted), why, and offers the retry; the switches act no more, and the
// retry starts a core again.
TEST_F(HomeStateTest, ALostCoreLeavesTheScreenNotConnectedWithItsReasonAndARetry) {
    const NodeList nodes = nodesOf(kLinks);
    HomePageState home(m_core);
    HomeStateProbe::subscribe(home);
    HomeStateProbe::set(home, true, HomePageState::fingerprintOf(nodes), nodes);
    HomeStateProbe::proxyOn(home, true);
    m_core.tunEnabled = true;
    ASSERT_TRUE(home.connectedNow());
    const QString reason = i18n::tr(QStringLiteral("singbox.core_exited_code"), {QStringLiteral("137")});
    m_engine.calls.clear();

    emit m_core.coreLost(reason);
    EXPECT_FALSE(home.connected());
    EXPECT_FALSE(home.switches()->systemProxy());
    EXPECT_FALSE(home.connectedNow());
    EXPECT_TRUE(home.switches()->tunEnabled()) << "enhanced mode stays wanted for the next core";
    EXPECT_EQ(home.engineFailure(), reason);
    EXPECT_TRUE(home.canRetryConnect());
    home.switches()->systemProxyTapped();
    home.switches()->enhancedModeTapped();
    ManualClock::settle();
    EXPECT_TRUE(m_engine.calls.isEmpty()) << m_engine.calls.join('|').toStdString();

    test_support::waitFor(home.retryConnect());
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 1);
    EXPECT_TRUE(m_engine.calls.contains(QStringLiteral("connect 3 tun=1"))) << m_engine.calls.join('|').toStdString();
    EXPECT_TRUE(home.connected());
    EXPECT_FALSE(home.hasEngineFailure());
}

// The engine refuses the proxy over a core that is not up: when the core has ended without
// news of it, the switch goes back and the screen follows the core; when it still runs, only
// the switch goes back.
TEST_F(HomeStateTest, ARefusedProxySwitchFollowsTheCore) {
    const NodeList nodes = nodesOf(kLinks);
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "the core runs" : "the core has ended");
        HomePageState home(m_core);
        HomeStateProbe::subscribe(home);
        HomeStateProbe::set(home, true, HomePageState::fingerprintOf(nodes), nodes);
        m_engine.running = runs;
        m_engine.setProxyFails = true;
        m_engine.calls.clear();
        test_support::waitFor(home.switches()->toggleHttpProxy());
        EXPECT_EQ(m_engine.calls, QStringList({"setProxy", "isRunning"}));
        EXPECT_FALSE(home.switches()->systemProxy());
        EXPECT_EQ(home.connected(), runs);
        EXPECT_EQ(home.hasEngineFailure(), !runs);
        EXPECT_EQ(home.canRetryConnect(), !runs);
        if (!runs) {
            EXPECT_EQ(home.engineFailure(), i18n::tr(QStringLiteral("singbox.core_exited")));
        }
    }
    m_engine.setProxyFails = false;
}

// Two applications at once: the second waits for the first, then decides on what the first
// left, so one core is started, not two on fresh ports.
TEST_F(HomeStateTest, OverlappingApplicationsStartOneCore) {
    const NodeList nodes = nodesOf(kLinks);
    HomePageState home(m_core);
    m_engine.holdStarts = true;
    bool firstDone = false, secondDone = false;
    // Named: a coroutine lambda's captures live in the lambda object, which must outlive it.
    auto apply = [&](bool& done) -> QCoro::Task<void> {
        co_await home.applyNodes(nodes, withPlan());
        done = true;
    };
    auto first = apply(firstDone);
    auto second = apply(secondDone);
    ManualClock::settle();
    EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=0"}));
    m_engine.holdStarts = false;
    ASSERT_TRUE(test_support::waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=0"}));
    EXPECT_TRUE(home.connected());
}

TEST_F(HomeStateTest, CreationCheckAdoptsARunningCoreOrClearsTheProxy) {
    const struct {
        const char* name;
        bool running;
        bool fails;
        QStringList calls;
        bool connected;
        int errorLines;
    } cases[] = {
        {"running", true, false, {"isRunning"}, true, 0},
        {"not running", false, false, {"isRunning", "clearProxy"}, false, 0},
        {"the question fails", false, true, {"isRunning"}, false, 1},
    };
    for (const auto& c : cases) {
        LogBuffer::instance().clear();
        m_engine.calls.clear();
        m_engine.running = c.running;
        m_engine.isRunningFails = c.fails;
        HomePageState home(m_core);
        test_support::waitFor(home.syncConnectionStatus());
        EXPECT_EQ(m_engine.calls, c.calls) << c.name;
        EXPECT_EQ(home.connected(), c.connected) << c.name;
        EXPECT_FALSE(home.appliedFingerprint()) << c.name << ": an adopted core has no known node set";
        EXPECT_EQ(logLines(QStringLiteral("[Home] sync sing-box status failed: ")).size(), c.errorLines) << c.name;
    }
    m_engine.isRunningFails = false;
    m_engine.clearProxyFails = true;
    HomePageState home(m_core);
    test_support::waitFor(home.syncConnectionStatus());  // a failing clear is ignored
    EXPECT_EQ(m_engine.calls.last(), QStringLiteral("clearProxy"));
}

TEST_F(HomeStateTest, CallbackSlotsReachTheScreenOnlyWhileItExists) {
    Preferences::instance().setString(QStringLiteral("selected_node"), QStringLiteral("JP 02"));
    {
        HomePageState home(m_core);
        home.initState();
        EXPECT_EQ(home.selector()->selectedNode(), QStringLiteral("JP 02"))
            << "the saved choice shows until the core answers";
        emit TrayService::events().systemProxyToggled(true);
        EXPECT_TRUE(home.switches()->systemProxy());
        EXPECT_FALSE(home.connectedNow()) << "a switch over no core routes nothing";
        emit TrayService::events().nodeSwitched(QStringLiteral("US 03"));
        EXPECT_EQ(home.selector()->selectedNode(), QStringLiteral("US 03"));
        EXPECT_EQ(Preferences::instance().getString(QStringLiteral("selected_node")), QStringLiteral("US 03"))
            << "a tray switch is remembered like a choice on the screen, or the next start goes back";
        EXPECT_FALSE(home.connected());
        emit m_core.coreRestarted();
        EXPECT_TRUE(home.connected());
        EXPECT_TRUE(home.connectedNow());
        ManualClock::settle();
    }
    // Gone with the screen: the news reaches nothing (and nothing dangling).
    emit TrayService::events().systemProxyToggled(false);
    emit TrayService::events().enhancedModeToggleRequested(true);
    emit TrayService::events().nodeSwitched(QStringLiteral("HK 01"));
    emit m_core.coreRestarted();
    ManualClock::settle();
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("selected_node")), QStringLiteral("US 03"));
}

TEST_F(HomeStateTest, ConnectCardReactsOnlyWhileTheCoreRuns) {
    HomePageState home(m_core);
    m_core.tunEnabled = true;
    EXPECT_TRUE(home.switches()->tunEnabled());
    EXPECT_FALSE(home.connectedNow()) << "enhanced mode wanted, but no core to route into";
    HomeStateProbe::set(home, true, std::nullopt);
    EXPECT_TRUE(home.connectedNow()) << "enhanced mode alone routes traffic into the core";
    m_core.tunEnabled = false;
    EXPECT_FALSE(home.connectedNow());
    // The window's visibility holds and frees the carousel.
    home.setWindowVisible(false);
    EXPECT_TRUE(home.notices()->carouselPaused());
    home.setWindowVisible(true);
    EXPECT_FALSE(home.notices()->carouselPaused());
}

TEST_F(HomeStateTest, LayoutAndScaleFollowTheSize) {
    const struct {
        qreal width, height;
        HomePageState::Layout layout;
        qreal scale;
    } cases[] = {
        {400, 647, HomePageState::Portrait, 1.0},          {1280, 800, HomePageState::LandscapeTablet, 1.15},
        {900, 500, HomePageState::LandscapePhone, 1.15},   {647, 400, HomePageState::LandscapePhone, 1.0},
        {440, 700, HomePageState::Portrait, 1.1},          {600, 600, HomePageState::Portrait, 1.15},
        {1000, 600, HomePageState::LandscapeTablet, 1.15}, {1000, 599, HomePageState::LandscapePhone, 1.15},
    };
    HomePageState home(m_core);
    for (const auto& c : cases) {
        home.setViewWidth(c.width);
        home.setViewHeight(c.height);
        EXPECT_EQ(home.layout(), c.layout) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(home.layoutScale(), c.scale) << c.width << "x" << c.height;
    }
}

TEST_F(HomeStateTest, DashboardTabs) {
    HomePageState home(m_core);
    home.initState();  // the first fetch begins now (it fails: no panel)
    DashboardScreenState dash;
    dash.setHome(&home);
    int settingsReloads = 0;
    QObject::connect(&dash, &DashboardScreenState::settingsSelected, [&] { ++settingsReloads; });
    const auto firstFetch = home.lastFetchAt();
    ASSERT_TRUE(firstFetch);

    const struct {
        const char* name;
        int tap;  // -1: the home screen's buy action
        int advanceMinutes;
        int tab;
        bool paused;
        int reloads;
        bool refetched;
    } steps[] = {
        {"the selected tab again: nothing", 0, 0, 0, false, 0, false},
        {"home to purchase: carousel paused", 1, 0, 1, true, 0, false},
        {"purchase to settings: routing mode reloaded", 2, 0, 2, true, 1, false},
        {"settings again: nothing", 2, 0, 2, true, 1, false},
        {"back home within 5 minutes: no fetch, carousel resumed", 0, 4, 0, false, 1, false},
        {"home to settings", 2, 0, 2, true, 2, false},
        {"back home after 5 minutes: fetch", 0, 1, 0, false, 2, true},
        {"buy from home: purchase tab, carousel still running", -1, 0, 1, false, 2, false},
    };
    for (const auto& s : steps) {
        const auto before = home.lastFetchAt();
        m_clock.advance(std::chrono::minutes(s.advanceMinutes));
        if (s.tap < 0) emit home.buyRequested();
        else dash.selectTab(s.tap);
        EXPECT_EQ(dash.tabIndex(), s.tab) << s.name;
        EXPECT_EQ(home.notices()->carouselPaused(), s.paused) << s.name;
        EXPECT_EQ(settingsReloads, s.reloads) << s.name;
        EXPECT_EQ(home.lastFetchAt() != before, s.refetched) << s.name;
        ManualClock::settle();
    }
}

// The expired sign-in stops the core even when the proxy setting cannot be cleared, signs out
// and shows the login screen.
TEST_F(HomeStateTest, SessionExpiryStopsTheCoreWhateverTheProxyDoes) {
    for (const bool proxyFails : {false, true}) {
        LogBuffer::instance().clear();
        m_engine.calls.clear();
        m_engine.clearProxyFails = proxyFails;
        test_support::waitFor(request::saveAuthToken(QStringLiteral("expired-session-token")));
        Navigator::instance().replaceAll(Route::Dashboard);
        HomePageState home(m_core);
        test_support::waitFor(home.offline()->onSessionExpired());
        EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop"})) << proxyFails;
        EXPECT_EQ(logLines(QStringLiteral("[Home] sign-out: clear system proxy failed")).size(), proxyFails ? 1 : 0);
        EXPECT_EQ(test_support::waitFor(request::getAuthToken()), std::nullopt) << proxyFails;
        EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>({Route::Login})) << proxyFails;
    }
}

}  // namespace
