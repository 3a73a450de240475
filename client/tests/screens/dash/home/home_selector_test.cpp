// The selector polling, node choice, latencies, the two switches with the service offer, the
// node card and the node selector sheet, against a recording engine whose Clash API answers
// as scripted and a clock the test moves.
#include <gtest/gtest.h>

#include <QWindow>

#include "models/outbound_tags.h"
#include "platform/app_logger.h"
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_node_card.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_probes.h"
#include "screens/dash/home/node_selector_state.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/singbox_subscription.h"
#include "services/toast.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/fake_home_engine.h"
#include "support/home_state_probe.h"
#include "support/manual_clock.h"
#include "support/standin_core.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

const QString kAuto = QString::fromUtf8(AutoSelectTag.data(), qsizetype(AutoSelectTag.size()));
const QString kHongKong = QString::fromUtf8(RegionGroupTable[0].tag.data(), qsizetype(RegionGroupTable[0].tag.size()));

class FakeClashEngine : public FakeHomeEngine {
public:
    QStringList members{kAuto, QStringLiteral("HK 01"), QStringLiteral("JP 02"), QStringLiteral("US 03")};
    QString now = kAuto;
    int groupAnswersFrom = 0;  // earlier attempts get no group info
    int groupInfoCalls = 0;
    int groupInfoDelayMs = 0;
    QStringList switches;
    bool switchFails = false;
    QHash<QString, int> delays;  // measured delays; others are unreachable
    int measureDelayMs = 0;
    QStringList measured;
    QHash<QString, int> cached;
    int cachedCalls = 0;
    QHash<QString, QString> nows;
    QStringList modes;
    bool daemon = false;
    bool installFails = false;
    int installs = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    std::optional<EngineError> startError;  // connect throws this
    bool reloadKills = false;               // a failing reload takes the core down
    int proxyDelayMs = 0;
    int proxyInFlight = 0;
    int proxyMaxInFlight = 0;

    QCoro::Task<std::optional<json>> fetchGroupInfo(QString) override {
        const int attempt = groupInfoCalls++;
        if (groupInfoDelayMs) co_await app_clock::sleep(std::chrono::milliseconds(groupInfoDelayMs));
        if (attempt < groupAnswersFrom) co_return std::nullopt;
        json all = json::array();
        for (const QString& m : members) all.push_back(m.toStdString());
        co_return json{{"type", "Selector"}, {"now", now.toStdString()}, {"all", all}};
    }
    QCoro::Task<void> switchNode(QString member) override {
        switches << member;
        if (switchFails) throw std::runtime_error("[ClashAPI] PUT FAILED: HTTP 400");
        now = member;
        co_return;
    }
    QCoro::Task<std::optional<int>> measureLatency(QString member, std::chrono::milliseconds) override {
        measured << member;
        maxInFlight = std::max(maxInFlight, ++inFlight);
        if (measureDelayMs) co_await app_clock::sleep(std::chrono::milliseconds(measureDelayMs));
        --inFlight;
        if (delays.contains(member)) co_return delays.value(member);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<int>> cachedLatency(QString member) override {
        ++cachedCalls;
        if (cached.contains(member)) co_return cached.value(member);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> groupNow(QString group) override {
        if (nows.contains(group)) co_return nows.value(group);
        co_return std::nullopt;
    }
    QCoro::Task<void> setClashMode(QString mode) override {
        modes << mode;
        co_return;
    }
    QCoro::Task<bool> daemonAvailable() override { co_return daemon; }
    QCoro::Task<void> installDaemon() override {
        ++installs;
        if (installFails) throw EngineError(EngineError::Kind::ServiceFailed, QStringLiteral("服务安装失败：5"));
        daemon = true;
        co_return;
    }
    QCoro::Task<void> connectWithNodes(NodeList list, bool tun, bool reuse) override {
        if (startError) {
            calls << QStringLiteral("connect %1 tun=%2%3").arg(list.size()).arg(int(tun)).arg(reuse ? " reuse" : "");
            throw *startError;
        }
        const NodeList kept = std::move(list);
        co_await FakeHomeEngine::connectWithNodes(kept, tun, reuse);
    }
    QCoro::Task<void> reloadRunningCore(NodeList list, bool tun) override {
        if (reloadKills && reloadFails) running = false;
        const NodeList kept = std::move(list);
        co_await FakeHomeEngine::reloadRunningCore(kept, tun);
    }
    QCoro::Task<void> setSystemProxy() override {
        co_await proxyCall();
        co_await FakeHomeEngine::setSystemProxy();
    }
    QCoro::Task<void> clearSystemProxy() override {
        co_await proxyCall();
        co_await FakeHomeEngine::clearSystemProxy();
    }

private:
    QCoro::Task<void> proxyCall() {
        proxyMaxInFlight = std::max(proxyMaxInFlight, ++proxyInFlight);
        if (proxyDelayMs) co_await app_clock::sleep(std::chrono::milliseconds(proxyDelayMs));
        --proxyInFlight;
    }
};

NodeList threeNodes() {
    return SingboxSubscription::parseNodesFromSubscriptionText(
        QStringLiteral("trojan://secret-1@hk1.tovra.test:443?sni=hk1.tovra.test#HK%2001\n"
                       "trojan://secret-2@jp2.tovra.test:8443?sni=jp2.tovra.test#JP%2002\n"
                       "ss://YWVzLTEyOC1nY206c2VjcmV0LTM@us3.tovra.test:8388#US%2003"));
}

// Starts a flow without waiting; the flag turns true when it has ended.
std::shared_ptr<bool> launch(QCoro::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    home_flow::detach(
        [](QCoro::Task<void> inner, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await std::move(inner);
            *flag = true;
        }(std::move(task), done),
        "test flow");
    return done;
}

QStringList logLines(const QString& part) {
    QStringList out;
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(part)) out << e.message;
    return out;
}

class HomeSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        m_core.tunEnabled = false;
        TrayService::resetForTesting();
        i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
        ToastOverlay::attach(&m_window, &m_toasts);
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        m_core.tunEnabled = false;
        SheetPresenter::instance().dismissAll();
        // Closed sheets leave the model on this clock's timers, which go with the fixture.
        const QList<Sheet*> closed = SheetPresenter::instance().sheets();
        for (Sheet* sheet : closed) SheetPresenter::instance().release(sheet);
        Navigator::instance().replaceAll(Route::Loading);
        TrayService::resetForTesting();
        ManualClock::settle();
        ToastOverlay::attach(&m_window, nullptr);
        i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
    }

    Preferences& prefs() { return Preferences::instance(); }
    std::optional<QString> saved() { return prefs().getString(QStringLiteral("selected_node")); }
    QString lastToast() const {
        const int n = m_toasts.rowCount();
        return n ? m_toasts.data(m_toasts.index(n - 1), ToastOverlay::MessageRole).toString() : QString();
    }
    Sheet* topSheet() { return SheetPresenter::instance().topSheet(); }

    TempAppDir m_dir;
    ManualClock m_clock;
    SingboxService m_core;
    FakeClashEngine m_engine;
    QWindow m_window;
    ToastOverlay m_toasts;
};

// ---- selector polling ----

TEST_F(HomeSelectorTest, PollingWaitsForTheSelectorAndNoticesADeadCore) {
    {
        // The core answers on its fifth attempt: 3 s, then four waits of 2 s.
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        m_engine.running = true;
        m_engine.groupAnswersFrom = 4;
        m_engine.now = QStringLiteral("HK 01");
        auto done = launch(home.selector()->fetchSelectorInfo());
        m_clock.advance(10999ms);
        EXPECT_EQ(m_engine.groupInfoCalls, 4);
        EXPECT_TRUE(home.selector()->selectorMembers().isEmpty());
        m_clock.advance(1ms);
        EXPECT_EQ(m_engine.groupInfoCalls, 5);
        EXPECT_EQ(home.selector()->selectorMembers(), m_engine.members);
        EXPECT_EQ(home.selector()->selectedNode(), QStringLiteral("HK 01"));
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.count(QStringLiteral("isRunning")), 2) << "asked from the fourth attempt on";
        EXPECT_EQ(logLines(QStringLiteral("group info is null")).size(), 4);
    }
    {
        // The core is gone when the fourth attempt asks: not connected, the proxy cleared.
        m_engine.calls.clear();
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        HomeStateProbe::proxyOn(home, true);
        m_engine.running = false;
        m_engine.groupInfoCalls = 0;
        m_engine.groupAnswersFrom = 100;
        auto done = launch(home.selector()->fetchSelectorInfo());
        m_clock.advance(9s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.groupInfoCalls, 3);
        EXPECT_FALSE(home.connected());
        EXPECT_FALSE(home.switches()->systemProxy()) << "no system proxy left on the dead core's port";
        EXPECT_EQ(m_engine.calls, QStringList({"isRunning", "isRunning", "clearProxy"}));
        EXPECT_EQ(logLines(QStringLiteral("[SelectorInfo] core stopped, abort polling")).size(), 1);
        // Nothing asked for its end: the card tells why.
        EXPECT_EQ(home.engineFailure(), i18n::tr(QStringLiteral("singbox.core_exited")));
    }
    {
        // Fifteen attempts without an answer, then a warning; a question that fails counts as
        // running.
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        m_engine.isRunningFails = true;
        m_engine.groupInfoCalls = 0;
        auto done = launch(home.selector()->fetchSelectorInfo());
        m_clock.advance(31s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.groupInfoCalls, 15);
        EXPECT_TRUE(home.connected());
        EXPECT_EQ(logLines(QStringLiteral("max retries reached (15)")).size(), 1);
    }
}

TEST_F(HomeSelectorTest, AnOlderPollingGenerationWritesNothing) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    m_engine.groupInfoDelayMs = 1000;
    m_engine.members = {kAuto, QStringLiteral("old")};
    auto older = launch(home.selector()->fetchSelectorInfo());
    m_clock.advance(3500ms);  // the older loop's question is on its way
    auto newer = launch(home.selector()->fetchSelectorInfo());
    m_engine.members = {kAuto, QStringLiteral("new")};
    m_clock.advance(600ms);
    EXPECT_TRUE(*older);
    EXPECT_TRUE(home.selector()->selectorMembers().isEmpty()) << "the older answer arrived after the newer start";
    m_clock.advance(4s);
    EXPECT_TRUE(*newer);
    EXPECT_EQ(home.selector()->selectorMembers(), QStringList({kAuto, QStringLiteral("new")}));
}

TEST_F(HomeSelectorTest, SavedNodeIsRestoredOnlyWhenItAnswers) {
    const struct {
        const char* name;
        std::optional<QString> saved;
        QString now;
        std::optional<int> delay;  // of the saved node
        QStringList switches;
        QStringList measured;
        QString selected;
        std::optional<QString> savedAfter;
    } cases[] = {
        {"nothing saved", std::nullopt, kAuto, std::nullopt, {}, {}, kAuto, std::nullopt},
        {"not a member: left alone and kept", QStringLiteral("gone"), kAuto, 50, {}, {}, kAuto, QStringLiteral("gone")},
        {"equal to now: no probe",
         QStringLiteral("JP 02"),
         QStringLiteral("JP 02"),
         50,
         {},
         {},
         QStringLiteral("JP 02"),
         QStringLiteral("JP 02")},
        {"answers: restored",
         QStringLiteral("JP 02"),
         kAuto,
         120,
         {QStringLiteral("JP 02")},
         {QStringLiteral("JP 02")},
         QStringLiteral("JP 02"),
         QStringLiteral("JP 02")},
        {"no answer: automatic and forgotten",
         QStringLiteral("JP 02"),
         kAuto,
         std::nullopt,
         {QStringLiteral("JP 02"), kAuto},
         {QStringLiteral("JP 02")},
         kAuto,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.switches.clear();
        m_engine.measured.clear();
        m_engine.delays.clear();
        m_engine.cached = {{QStringLiteral("HK 01"), 80}};  // keeps the latency pass from probing
        m_engine.now = c.now;
        if (c.delay) m_engine.delays.insert(*c.saved, *c.delay);
        if (c.saved) prefs().setString(QStringLiteral("selected_node"), *c.saved);
        else prefs().remove(QStringLiteral("selected_node"));
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        auto done = launch(home.selector()->fetchSelectorInfo());
        m_clock.advance(3s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.switches, c.switches);
        EXPECT_EQ(m_engine.measured, c.measured);
        EXPECT_EQ(home.selector()->selectedNode(), c.selected);
        EXPECT_EQ(saved(), c.savedAfter);
        m_clock.advance(10s);
    }
}

TEST_F(HomeSelectorTest, SavedRoutingModeIsAppliedAfterEveryStart) {
    prefs().setString(QStringLiteral("clash_mode"), QStringLiteral("global"));
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    launch(home.selector()->fetchSelectorInfo());
    m_clock.advance(3s);
    EXPECT_EQ(m_engine.modes, QStringList({"global"}));
    launch(home.selector()->fetchSelectorInfo());
    m_clock.advance(3s);
    EXPECT_EQ(m_engine.modes, QStringList({"global", "global"}));
}

// ---- latencies and the groups' members ----

TEST_F(HomeSelectorTest, LatenciesComeFromTheCacheFirstAndAreMeasuredOtherwise) {
    {
        // Cached delays in the first pass: nothing is probed.
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        m_engine.cached = {{QStringLiteral("HK 01"), 80}};
        launch(home.selector()->fetchSelectorInfo());
        m_clock.advance(3s);
        EXPECT_TRUE(home.selector()->latencyLoading());
        m_clock.advance(3s);
        EXPECT_FALSE(home.selector()->latencyLoading());
        EXPECT_EQ(home.selector()->latencyOf(QStringLiteral("HK 01")), 80);
        EXPECT_EQ(home.selector()->latencyOf(QStringLiteral("JP 02")), -1);
        EXPECT_TRUE(m_engine.measured.isEmpty());
        EXPECT_EQ(m_engine.cachedCalls, 4);
    }
    {
        // No cached delay in two passes: every member is measured.
        m_engine.cached.clear();
        m_engine.cachedCalls = 0;
        m_engine.delays = {{QStringLiteral("JP 02"), 230}};
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        launch(home.selector()->fetchSelectorInfo());
        m_clock.advance(9s);
        EXPECT_EQ(m_engine.cachedCalls, 8);
        EXPECT_EQ(m_engine.measured.size(), 4);
        EXPECT_EQ(home.selector()->latencyOf(QStringLiteral("JP 02")), 230);
        EXPECT_EQ(home.selector()->latencyOf(QStringLiteral("HK 01")), -1);
        EXPECT_FALSE(home.selector()->latencyLoading());
    }
}

TEST_F(HomeSelectorTest, ALatencyPassEndedEarlyClearsItsLoadingState) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    launch(home.selector()->fetchSelectorInfo());
    m_clock.advance(3s);
    ASSERT_TRUE(home.selector()->latencyLoading());
    // A switch of the core (a newer generation) ends the pass during its wait.
    HomeStateProbe::bumpEpoch(home);
    m_clock.advance(3s);
    EXPECT_FALSE(home.selector()->latencyLoading()) << "the bars would sweep forever";
    EXPECT_EQ(m_engine.cachedCalls, 0);
}

TEST_F(HomeSelectorTest, GroupMembersInUseSkipEmptyAnswers) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    m_engine.members = {kAuto, kHongKong, QStringLiteral("HK 01")};
    m_engine.nows = {{kAuto, QStringLiteral("HK 01")}, {kHongKong, QString()}};
    m_engine.cached = {{QStringLiteral("HK 01"), 80}};
    launch(home.selector()->fetchSelectorInfo());
    m_clock.advance(3s);
    EXPECT_EQ(home.selector()->groupNows(), (QHash<QString, QString>{{kAuto, QStringLiteral("HK 01")}}));
}

// ---- the user's choice ----

TEST_F(HomeSelectorTest, ChoosingAMemberSwitchesRemembersAndTellsTheTray) {
    {
        // Without a core: only the screen, the preference and the tray.
        HomePageState home(m_core);
        test_support::waitFor(home.selector()->onNodeSelected(QStringLiteral("JP 02")));
        EXPECT_EQ(home.selector()->selectedNode(), QStringLiteral("JP 02"));
        EXPECT_EQ(saved(), QStringLiteral("JP 02"));
        EXPECT_TRUE(m_engine.switches.isEmpty());
    }
    {
        // A failing switch keeps the choice on the screen and in the preference.
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        m_engine.switchFails = true;
        test_support::waitFor(home.selector()->onNodeSelected(QStringLiteral("US 03")));
        EXPECT_EQ(home.selector()->selectedNode(), QStringLiteral("US 03"));
        EXPECT_EQ(saved(), QStringLiteral("US 03"));
        EXPECT_EQ(logLines(QStringLiteral("[NodeSelect] switchNode failed: ")).size(), 1);
    }
    {
        // A group: its member in use is read again.
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true);
        HomeStateProbe::selector(home, {kAuto, QStringLiteral("HK 01")}, QStringLiteral("HK 01"));
        m_engine.switchFails = false;
        m_engine.nows = {{kAuto, QStringLiteral("HK 01")}};
        test_support::waitFor(home.selector()->onNodeSelected(kAuto));
        ManualClock::settle();
        EXPECT_EQ(m_engine.switches.last(), kAuto);
        EXPECT_EQ(home.selector()->groupNowOf(kAuto), QStringLiteral("HK 01"));
    }
}

// ---- the two switches ----

TEST_F(HomeSelectorTest, ServiceOfferAppearsOnlyWhenSwitchingOnWithoutTheService) {
    const NodeList nodes = threeNodes();
    const struct {
        const char* name;
        bool tunBefore;
        bool available;
        bool declinedBefore;
        std::optional<bool> answer;  // the sheet's answer; nothing = dismissed
        bool sheet;
        bool declinedAfter;
        int installs;
    } cases[] = {
        {"service available", false, true, false, std::nullopt, false, false, 0},
        {"declined before", false, false, true, std::nullopt, false, true, 0},
        {"switching off", true, false, false, std::nullopt, false, false, 0},
        {"skipped", false, false, false, false, true, true, 0},
        {"dismissed", false, false, false, std::nullopt, true, true, 0},
        {"installed", false, false, false, true, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(QStringLiteral("daemon_prompt_declined"));
        if (c.declinedBefore) prefs().setBool(QStringLiteral("daemon_prompt_declined"), true);
        m_engine.daemon = c.available;
        m_engine.installs = 0;
        m_engine.calls.clear();
        m_core.tunEnabled = c.tunBefore;
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true, nodes);
        auto done = launch(home.switches()->toggleTunMode());
        ManualClock::settle();
        Sheet* sheet = topSheet();
        EXPECT_EQ(sheet != nullptr, c.sheet);
        if (sheet) {
            EXPECT_EQ(sheet->kind(), Sheet::InstallService);
            if (c.answer) sheet->close(*c.answer);
            else sheet->dismiss();
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return *done; }));
        EXPECT_EQ(prefs().getBool(QStringLiteral("daemon_prompt_declined")).value_or(false), c.declinedAfter);
        EXPECT_EQ(m_engine.installs, c.installs);
        EXPECT_EQ(m_core.tunEnabled, !c.tunBefore) << "the switch goes on whatever the offer gave";
        EXPECT_EQ(m_engine.calls.last(), QStringLiteral("connect 3 tun=%1 reuse").arg(int(!c.tunBefore)));
        if (c.installs) {
            EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("settings.service_installed_toast")));
        }
        SheetPresenter::instance().dismissAll();
    }
}

TEST_F(HomeSelectorTest, EnhancedModeRestartsTheCoreBehindAClearedProxy) {
    m_engine.daemon = true;
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true, threeNodes());
    HomeStateProbe::proxyOn(home, true);
    m_engine.running = true;
    const int epoch = home.selector()->selectorEpoch();
    m_engine.holdStarts = true;
    auto done = launch(home.switches()->toggleTunMode());
    ManualClock::settle();
    EXPECT_TRUE(home.switches()->tunToggling());
    EXPECT_GT(home.selector()->selectorEpoch(), epoch) << "the old core's polling ends before its stop";
    // A second tap and the tray's item while the switch runs are ignored, not queued.
    home.switches()->enhancedModeTapped();
    auto second = launch(home.switches()->toggleTunMode());
    ManualClock::settle();
    EXPECT_TRUE(*second);
    m_engine.holdStarts = false;
    ASSERT_TRUE(test_support::waitUntil([&] { return *done; }));
    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop", "connect 3 tun=1 reuse", "setProxy"}));
    EXPECT_TRUE(home.connected());
    EXPECT_TRUE(home.switches()->systemProxy());
    EXPECT_FALSE(home.switches()->tunToggling());
    EXPECT_TRUE(m_core.tunEnabled);
}

TEST_F(HomeSelectorTest, AFailedEnhancedModeSwitchLeavesNoProxyOnADeadPort) {
    // The toast follows the kind of the failure, in every language.
    using Kind = EngineError::Kind;
    const struct {
        const char* locale;
        Kind kind;
        const char* key;          // the failure's text
        const char* expectedKey;  // nullptr: the failure's own text
    } cases[] = {
        {"zh-CN", Kind::ElevationDeclined, "singbox.auth_cancelled", "home.admin_required"},
        {"zh-CN", Kind::StartRefused, "singbox.start_failed_detail", nullptr},
        {"en", Kind::ElevationDeclined, "singbox.auth_cancelled", "home.admin_required"},
        {"en", Kind::StartRefused, "singbox.start_failed_detail", nullptr},
        {"en", Kind::EarlyExit, "singbox.start_failed_detail", nullptr},
        {"en", Kind::ConfigRefused, "singbox.start_failed_detail", "home.toggle_failed"},
        {"en", Kind::ProgramMissing, "singbox.binary_missing", "home.toggle_failed"},
    };
    m_engine.daemon = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key + " kind " + std::to_string(int(c.kind)));
        i18n::Translator::instance().setLocale(QString::fromLatin1(c.locale));
        const EngineError failure(c.kind, i18n::tr(QString::fromLatin1(c.key), {QStringLiteral("exit 1")}));
        m_engine.startError = failure;
        m_engine.calls.clear();
        m_engine.running = true;
        m_core.tunEnabled = false;
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true, threeNodes());
        HomeStateProbe::proxyOn(home, true);
        test_support::waitFor(home.switches()->toggleTunMode());
        EXPECT_FALSE(m_core.tunEnabled) << "the switch flips back";
        EXPECT_FALSE(home.connected()) << "the core stopped for the switch is not running";
        EXPECT_FALSE(home.switches()->systemProxy());
        EXPECT_EQ(m_engine.calls.last(), QStringLiteral("clearProxy"));
        EXPECT_EQ(m_engine.count(QStringLiteral("setProxy")), 0);
        EXPECT_FALSE(home.switches()->tunToggling());
        const QString expected = c.expectedKey ? i18n::tr(QString::fromLatin1(c.expectedKey)) : failure.text();
        EXPECT_EQ(lastToast(), expected);
        EXPECT_EQ(HomeSwitches::tunFailureMessage(failure), expected);
    }
    // A failure before the stop leaves the core running: the proxy goes back on.
    m_engine.startError.reset();
    m_engine.stopFails = true;
    m_engine.running = true;
    m_engine.calls.clear();
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true, threeNodes());
    HomeStateProbe::proxyOn(home, true);
    test_support::waitFor(home.switches()->toggleTunMode());
    EXPECT_TRUE(home.connected());
    EXPECT_TRUE(home.switches()->systemProxy());
    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop", "isRunning", "setProxy"}));
}

TEST_F(HomeSelectorTest, AFailedReloadFollowsTheCoresRealState) {
    const NodeList nodes = threeNodes();
    const NodeList fewer(nodes.begin(), nodes.begin() + 2);
    for (const bool kills : {false, true}) {
        SCOPED_TRACE(kills ? "the core died" : "the core still runs");
        m_engine.calls.clear();
        m_engine.running = true;
        m_engine.reloadFails = true;
        m_engine.reloadKills = kills;
        HomePageState home(m_core);
        HomeStateProbe::startFrom(home, true, nodes);
        HomeStateProbe::proxyOn(home, true);
        SubscribeData subscribe;
        subscribe.planId = 1;
        test_support::waitFor(home.applyNodes(fewer, subscribe));
        EXPECT_EQ(home.connected(), !kills);
        EXPECT_EQ(home.switches()->systemProxy(), !kills);
        EXPECT_EQ(m_engine.calls, kills ? QStringList({"reload 2 tun=0", "isRunning", "clearProxy"})
                                        : QStringList({"reload 2 tun=0", "isRunning"}));
    }
}

TEST_F(HomeSelectorTest, SystemProxySwitchRunsOneCallAtATimeAndFlipsBackOnFailure) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    m_engine.proxyDelayMs = 100;
    // On, off, on while the first call runs: the system ends as the switch shows.
    home.switches()->systemProxyTapped();
    home.switches()->systemProxyTapped();
    ManualClock::settle();
    EXPECT_FALSE(home.switches()->systemProxy()) << "the button shows the latest tap at once";
    m_clock.advance(1s);
    EXPECT_EQ(m_engine.calls, QStringList({"setProxy", "clearProxy"}));
    EXPECT_EQ(m_engine.proxyMaxInFlight, 1);
    home.switches()->systemProxyTapped();
    home.switches()->systemProxyTapped();
    home.switches()->systemProxyTapped();
    m_clock.advance(1s);
    EXPECT_TRUE(home.switches()->systemProxy());
    EXPECT_EQ(m_engine.calls, QStringList({"setProxy", "clearProxy", "setProxy"}));
    // A failing clear flips the switch back and says so in the log.
    m_engine.clearProxyFails = true;
    home.switches()->systemProxyTapped();
    m_clock.advance(1s);
    EXPECT_TRUE(home.switches()->systemProxy());
    EXPECT_EQ(logLines(QStringLiteral("[Home] system proxy clear failed: ")).size(), 1);
    EXPECT_EQ(m_toasts.rowCount(), 0);
    // Without a core the button does nothing.
    HomeStateProbe::startFrom(home, false);
    m_engine.calls.clear();
    home.switches()->systemProxyTapped();
    m_clock.advance(1s);
    EXPECT_TRUE(m_engine.calls.isEmpty());
}

// ---- node card and node selector ----

TEST_F(HomeSelectorTest, NodeCardShowsTheOutboundThatCarriesTheTraffic) {
    const QString nodeLine = i18n::tr(QStringLiteral("home.node_line"));
    const QString failed = i18n::tr(QStringLiteral("home.connect_failed"));
    const QString reason = i18n::tr(QStringLiteral("singbox.binary_missing"));
    NodeRecord hk;
    hk.name = "HK 01";
    hk.address = "hk.tovra.test";
    hk.settings = TrojanSettings{};
    const NodeList known{hk};
    // What is under way or why nothing runs; a start runs only while "preparing" shows.
    enum Engine { Idle, Starting, Failed, Polling };
    const struct {
        const char* name;
        bool plan;
        bool connected;
        Engine engine;
        NodeList nodes;
        QStringList members;
        std::optional<QString> selected;
        QHash<QString, QString> nows;
        QString label;
        QString main;
        int latency;
        bool fetching;
        bool ready;
        bool retryable;
    } cases[] = {
        {"no plan",
         false,
         false,
         Idle,
         {},
         {},
         std::nullopt,
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.no_subscription")),
         -1,
         false,
         false,
         false},
        {"a start runs",
         true,
         false,
         Starting,
         known,
         {},
         QStringLiteral("HK 01"),
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.preparing")),
         -1,
         false,
         false,
         false},
        {"the start failed: its reason and a retry",
         true,
         false,
         Failed,
         known,
         {},
         QStringLiteral("HK 01"),
         {},
         failed,
         reason,
         -1,
         false,
         false,
         true},
        {"no nodes to start: a retry fetches again",
         true,
         false,
         Idle,
         {},
         {},
         std::nullopt,
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.no_nodes")),
         -1,
         false,
         false,
         true},
        {"the core stopped",
         true,
         false,
         Idle,
         known,
         {},
         QStringLiteral("HK 01"),
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.not_connected")),
         -1,
         false,
         false,
         false},
        {"selector not answered",
         true,
         true,
         Polling,
         known,
         {},
         std::nullopt,
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.fetching_nodes")),
         -1,
         true,
         false,
         false},
        {"the polling gave up: no spinner",
         true,
         true,
         Idle,
         known,
         {},
         std::nullopt,
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.auto_select")),
         -1,
         false,
         true,
         false},
        {"node chosen",
         true,
         true,
         Idle,
         known,
         {kAuto, QStringLiteral("HK 01")},
         QStringLiteral("HK 01"),
         {},
         nodeLine,
         QStringLiteral("HK 01"),
         80,
         false,
         true,
         false},
        {"automatic group on a node",
         true,
         true,
         Idle,
         known,
         {kAuto, QStringLiteral("JP 02")},
         kAuto,
         {{kAuto, QStringLiteral("JP 02")}},
         kAuto,
         QStringLiteral("JP 02"),
         230,
         false,
         true,
         false},
        {"nothing reported",
         true,
         true,
         Idle,
         known,
         {kAuto},
         QString(),
         {},
         nodeLine,
         i18n::tr(QStringLiteral("home.auto_select")),
         -1,
         false,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomePageState home(m_core);
        HomeStateProbe::subscribe(home, c.plan);
        HomeStateProbe::startFrom(home, c.connected, c.nodes);
        HomeStateProbe::engine(home, c.engine == Starting,
                               c.engine == Failed ? std::optional<QString>(reason) : std::nullopt, c.engine == Polling);
        HomeStateProbe::selector(home, c.members, c.selected, c.nows);
        HomeStateProbe::latency(home, QStringLiteral("HK 01"), 80);
        HomeStateProbe::latency(home, QStringLiteral("JP 02"), 230);
        HomeStateProbe::latency(home, kAuto, 999);
        HomeNodeCardState card;
        card.setHome(&home);
        EXPECT_EQ(card.label(), c.label);
        EXPECT_EQ(card.mainText(), c.main);
        EXPECT_EQ(card.latency(), c.latency);
        EXPECT_EQ(card.fetching(), c.fetching);
        EXPECT_EQ(card.ready(), c.ready);
        EXPECT_EQ(card.retryable(), c.retryable);
    }
}

TEST_F(HomeSelectorTest, NodeSelectorListsTheMembersAndSwitchesToTheTappedOne) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    test_support::waitFor(home.selector()->showNodeSelector());
    EXPECT_EQ(topSheet(), nullptr) << "no members yet: no sheet";

    HomeStateProbe::selector(home, {kAuto, kHongKong, QStringLiteral("HK 01")}, QStringLiteral("HK 01"),
                             {{kHongKong, QStringLiteral("HK 01")}, {kAuto, kAuto}});
    HomeStateProbe::latency(home, QStringLiteral("HK 01"), 80);
    auto done = launch(home.selector()->showNodeSelector());
    ManualClock::settle();
    Sheet* sheet = topSheet();
    ASSERT_NE(sheet, nullptr);
    auto* rows = qobject_cast<NodeSelectorState*>(sheet->state());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->count(), 3) << "the badge counts the groups too";
    EXPECT_EQ(rows->data(rows->index(2), NodeSelectorState::ChosenRole).toBool(), true);
    EXPECT_EQ(rows->data(rows->index(2), NodeSelectorState::LatencyRole).toInt(), 80);
    EXPECT_EQ(rows->data(rows->index(1), NodeSelectorState::GroupNowRole).toString(), QStringLiteral("HK 01"));
    EXPECT_EQ(rows->data(rows->index(0), NodeSelectorState::GroupNowRole).toString(), QString())
        << "a group naming itself shows no second line";
    EXPECT_EQ(rows->data(rows->index(2), NodeSelectorState::GroupNowRole).toString(), QString());
    sheet->close(kHongKong);
    ASSERT_TRUE(test_support::waitUntil([&] { return *done; }));
    EXPECT_EQ(m_engine.switches, QStringList({kHongKong}));
    EXPECT_EQ(home.selector()->selectedNode(), kHongKong);
    EXPECT_EQ(saved(), kHongKong);
}

TEST_F(HomeSelectorTest, SpeedTestWritesBackUntilTheSheetCloses) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    HomeStateProbe::selector(home, {kAuto, QStringLiteral("HK 01"), QStringLiteral("JP 02")}, kAuto);
    m_engine.delays = {{kAuto, 90}, {QStringLiteral("HK 01"), 80}, {QStringLiteral("JP 02"), 230}};
    m_engine.nows = {{kAuto, QStringLiteral("HK 01")}};
    {
        NodeSelectorState sheet(&home);
        m_engine.measureDelayMs = 10;
        auto done = launch(sheet.testAll());
        EXPECT_TRUE(sheet.testing());
        m_clock.advance(10ms);
        EXPECT_TRUE(*done);
        EXPECT_FALSE(sheet.testing());
        EXPECT_EQ(home.selector()->latencyOf(QStringLiteral("JP 02")), 230);
        EXPECT_EQ(sheet.latencyOf(QStringLiteral("HK 01")), 80);
        EXPECT_EQ(home.selector()->groupNowOf(kAuto), QStringLiteral("HK 01"));
        EXPECT_EQ(sheet.groupNowOf(kAuto), QStringLiteral("HK 01"));
    }
    {
        // Closed while the probes run: what came before stays, the rest is dropped.
        NodeSelectorState sheet(&home);
        m_engine.delays = {{kAuto, 95}, {QStringLiteral("HK 01"), 85}, {QStringLiteral("JP 02"), 240}};
        m_engine.nows = {{kAuto, QStringLiteral("JP 02")}};
        m_engine.measureDelayMs = 100;
        auto done = launch(sheet.testAll());
        ManualClock::settle();
        sheet.close();
        m_clock.advance(1s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(home.selector()->latencyOf(QStringLiteral("JP 02")), 230) << "arrived after the close";
        EXPECT_EQ(home.selector()->groupNowOf(kAuto), QStringLiteral("HK 01"));
    }
}

TEST_F(HomeSelectorTest, ManyMembersAreProbedWithABoundedNumberInFlight) {
    HomePageState home(m_core);
    HomeStateProbe::startFrom(home, true);
    QStringList members;
    for (int i = 0; i < 200; ++i) {
        members << QStringLiteral("node %1").arg(i);
        m_engine.delays.insert(members.last(), 10 + i);
    }
    HomeStateProbe::selector(home, members, members.first());
    m_engine.measureDelayMs = 50;
    NodeSelectorState sheet(&home);
    auto done = launch(sheet.testAll());
    m_clock.advance(10s);
    ASSERT_TRUE(*done);
    EXPECT_EQ(m_engine.maxInFlight, home_probes::kMaxInFlight);
    EXPECT_EQ(m_engine.measured.size(), 200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(home.selector()->latencyOf(members[i]), 10 + i);
}

// ---- against the core stand-in ----

// The real Clash API client against the stand-in, with the polling's waits on the test's clock.
class HomeSelectorStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        TrayService::resetForTesting();
        m_engine.running = true;
        m_config.doc["experimental"]["clash_api"]["secret"] = clash_secret::current().toStdString();
        const QString address = m_config.apiAddress();
        SingboxClashApi::setAddressSource([address] { return address; });
    }
    void TearDown() override {
        SingboxClashApi::setAddressSource({});
        TrayService::resetForTesting();
        ManualClock::settle();
    }
    bool startCore(json controls = json::object()) {
        return m_core.start(m_config.write(std::move(controls)), m_config.apiPort);
    }
    // Moves the clock, then lets the real requests finish until the flow waits on the clock again.
    void step(std::chrono::milliseconds by, const std::shared_ptr<bool>& done) {
        m_clock.advance(by);
        test_support::waitUntil([&] { return *done || m_clock.activeTimers() > 0; }, 8000);
    }

    TempAppDir m_dir;
    ManualClock m_clock;
    SingboxService m_singbox;
    FakeHomeEngine m_engine;
    test_support::StandinConfig m_config{QString()};
    test_support::StandinProcess m_core;
};

TEST_F(HomeSelectorStandinTest, MembersAreFoundWhenTheCoreAnswersOnTheFifthAttempt) {
    HomePageState home(m_singbox);
    HomeStateProbe::startFrom(home, true);
    auto done = launch(home.selector()->fetchSelectorInfo());
    step(3s, done);
    for (int attempt = 1; attempt < 4; ++attempt) step(2s, done);
    EXPECT_EQ(logLines(QStringLiteral("group info is null")).size(), 4) << "nothing listens yet";
    EXPECT_TRUE(home.selector()->selectorMembers().isEmpty());
    ASSERT_TRUE(startCore());
    step(2s, done);
    ASSERT_TRUE(test_support::waitUntil([&] { return !home.selector()->selectorMembers().isEmpty(); }));
    EXPECT_EQ(home.selector()->selectorMembers(),
              QStringList({kAuto, QStringLiteral("HK 01"), QStringLiteral("日本 東京"), QStringLiteral("US/1")}));
    EXPECT_EQ(home.selector()->selectedNode(), kAuto);
    EXPECT_EQ(m_engine.count(QStringLiteral("isRunning")), 2) << "asked from the fourth attempt on";
}

TEST_F(HomeSelectorStandinTest, ASavedNodeThatTimesOutFallsBackToTheAutomaticGroup) {
    const struct {
        const char* name;
        QString saved;
        QString selected;
        bool kept;
    } cases[] = {
        {"answers", QStringLiteral("日本 東京"), QStringLiteral("日本 東京"), true},
        {"times out", QStringLiteral("US/1"), kAuto, false},
    };
    ASSERT_TRUE(startCore(json{{"delays", {{"日本 東京", 40}, {"US/1", 3500}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::instance().setString(QStringLiteral("selected_node"), c.saved);
        HomePageState home(m_singbox);
        HomeStateProbe::startFrom(home, true);
        auto done = launch(home.selector()->fetchSelectorInfo());
        step(3s, done);
        ASSERT_TRUE(test_support::waitUntil([&] { return *done; }, 8000));
        EXPECT_EQ(home.selector()->selectedNode(), c.selected);
        EXPECT_EQ(Preferences::instance().getString(QStringLiteral("selected_node")).has_value(), c.kept);
        const QString group = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
        const auto info = QCoro::waitFor(SingboxClashApi::fetchGroupInfo(group));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(QString::fromStdString((*info)["now"].get<std::string>()), c.selected) << "the core follows";
        m_clock.advance(20s);
        ManualClock::settle();
    }
}

}  // namespace
