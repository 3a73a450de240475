// Offline mode on the home screen against the panel simulator on loopback, with a recording
// engine: the snapshot (or its absence), the 60 s reconnect attempts and what each answer of
// the panel does, the core kept for an unchanged node set, overlapping attempts, the sheet.
#include "connection/session.h"
#include "connection/singbox_subscription.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"
#include "services/i18n.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/session_routes.h"
#include "shell/sheet_presenter.h"
#include "support/fake_engine.h"
#include "support/home_over.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/panel_sign_in.h"
#include "support/standin_core.h"
#include "support/three_nodes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;
using namespace std::chrono_literals;

NodeList nodesOf(const char* links) {
    return SingboxSubscription::parseNodesFromSubscriptionText(QString::fromLatin1(links));
}

using test_support::threeNodes;

QString tr(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

class HomeOfflineTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        ToastOverlay::attach(&m_screen, &m_toasts);
        Navigator::instance().replaceAll(Route::Dashboard);
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ToastOverlay::attach(&m_screen, nullptr);
        config::detail::setConfigOverrides({});
        PanelFixture::TearDown();
    }

    // Discovery on the panel and a sign-in through its own form, as a run before this one
    // left things: a stored credential and a snapshot of the subscription with its nodes.
    testbed::PanelSimulator& signedInPanel() {
        auto& panel = startPanel();
        EXPECT_TRUE(activateOn(panel));
        test_support::signInDemo();
        const QString path = QStringLiteral("user/getSubscribe");
        const auto subscribe = request::extractData(test_support::waitFor(request::apiClient()->get(path)));
        EXPECT_TRUE(subscribe && subscribe->is_object());
        m_engine.snapshot = OfflineSnapshot{*subscribe, threeNodes(), m_savedAt};
        m_engine.nodes = threeNodes();
        return panel;
    }

    // The start-up found no panel and the user went on offline.
    void startOffline(testbed::PanelSimulator& panel) {
        panel.setReachable(false);
        request::enterOfflineMode();
        LogBuffer::instance().clear();
    }

    // The home screen offline with the snapshot applied and its first attempt over, the
    // session signed in over its connection and the navigation following the session.
    std::unique_ptr<HomePageState> offlineHome() {
        auto home = test_support::homeOver(m_core, &m_screen);
        auto* session = new Session(home->connection(), home.get());
        new SessionRoutes(*session, session);
        session->resume();
        test_support::waitFor(home->connection().fetchSubscribe());
        EXPECT_TRUE(test_support::waitUntil([&] { return !home->offline()->reconnecting(); }));
        return home;
    }

    QStringList toasts() const {
        QStringList out;
        for (int i = m_toastBase; i < m_toasts.rowCount(); ++i)
            out << m_toasts.data(m_toasts.index(i), ToastOverlay::MessageRole).toString();
        return out;
    }

    ManualClock m_clock{QDateTime::currentDateTime()};
    const QDateTime m_savedAt = QDateTime::currentDateTime().addSecs(-3 * 3600);
    SingboxService m_core;
    FakeHomeEngine m_engine;
    QObject m_screen;
    ToastOverlay m_toasts;
    int m_toastBase = 0;  // toasts before this one are of earlier steps
};

// The snapshot fills the screen and starts the core from the cached nodes; the timer runs and
// one silent attempt follows at once.
TEST_F(HomeOfflineTest, SnapshotFillsTheScreenAndStartsTheCore) {
    auto& panel = signedInPanel();
    startOffline(panel);
    auto home = offlineHome();
    EXPECT_FALSE(home->connection().loading());
    EXPECT_FALSE(home->connection().hasError());
    ASSERT_TRUE(home->connection().hasPlan());
    EXPECT_EQ(home->connection().subscribe()->token, panel.demoUser().subscribeToken);
    EXPECT_EQ(home->connection().offlineCachedAt(), m_savedAt);
    // Set inside a sentence, the date and time stay on one line.
    EXPECT_EQ(home->offline()->offlineCachedAtText(), OfflineCache::formatTime(m_savedAt).replace(u' ', QChar(0x00A0)));
    EXPECT_EQ(m_engine.calls.mid(0, 2), QStringList({"load", "connect 3 tun=0"}));
    EXPECT_TRUE(home->connection().connected());
    EXPECT_TRUE(home->connection().hasReconnectTimer());
    EXPECT_TRUE(home->offline()->offlineMode());
    EXPECT_EQ(logLines(QStringLiteral("[API] candidates count")).size(), 1) << "the first attempt";
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(logLines(QStringLiteral("[Home] offline mode:")),
              QStringList({QStringLiteral("3 cached nodes from ") + OfflineCache::formatTime(m_savedAt)}));

    // A core that cannot start from the cache is logged; the timer runs all the same.
    resetAll();
    m_panels.clear();
    auto& again = signedInPanel();
    startOffline(again);
    m_engine.connectFails = true;
    auto failing = offlineHome();
    EXPECT_FALSE(failing->connection().connected());
    EXPECT_TRUE(failing->connection().hasReconnectTimer());
    EXPECT_EQ(logLines(QStringLiteral("[Home] load core config failed")).size(), 1);
}

// Without a snapshot the subscription card says so, nothing starts, and the 60 s timer keeps
// trying, silently.
TEST_F(HomeOfflineTest, WithoutASnapshotTheTimerStillTicksEveryMinute) {
    auto& panel = signedInPanel();
    m_engine.snapshot.reset();
    startOffline(panel);
    auto home = offlineHome();
    EXPECT_FALSE(home->connection().loading());
    EXPECT_EQ(home->connection().error(), tr("offline.cache_unavailable"));
    EXPECT_FALSE(home->connection().hasSubscribe());
    EXPECT_EQ(home->offline()->offlineCachedAtText(), QStringLiteral("\u2014"));
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 0);
    EXPECT_TRUE(home->connection().hasReconnectTimer());
    EXPECT_EQ(logLines(QStringLiteral("[Home] offline snapshot unavailable")).size(), 1);
    EXPECT_EQ(logLines(QStringLiteral("[API] candidates count")).size(), 0) << "no attempt without a snapshot";

    m_clock.advance(59s);
    EXPECT_FALSE(home->offline()->reconnecting());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The tick starts discovery at once (its first log line); an unreachable panel may
        // end the attempt before advance() returns.
        m_clock.advance(attempt == 1 ? 1s : 60s);
        EXPECT_EQ(logLines(QStringLiteral("[API] candidates count")).size(), attempt);
        ASSERT_TRUE(test_support::waitUntil([&] { return !home->offline()->reconnecting(); })) << attempt;
        EXPECT_TRUE(home->offline()->offlineMode());
        EXPECT_TRUE(home->connection().hasReconnectTimer());
    }
    EXPECT_TRUE(toasts().isEmpty());
}

// Each answer of the panel to an attempt, started by the user or by the timer.
TEST_F(HomeOfflineTest, ReconnectOutcomes) {
    enum class Panel { none, loggedIn, loggedOut, unreachable };
    const struct {
        const char* name;
        Panel panel;
        bool manual;
        QStringList toasts;
        bool timerStops;
        bool fetches;
        bool offlineAfter;
    } cases[] = {
        {"no endpoint, manual", Panel::none, true, {tr("offline.reconnect_failed")}, false, false, true},
        {"no endpoint, timer", Panel::none, false, {}, false, false, true},
        {"signed in, manual", Panel::loggedIn, true, {tr("offline.reconnected")}, true, true, false},
        {"signed in, timer", Panel::loggedIn, false, {tr("offline.reconnected")}, true, true, false},
        {"signed out, manual", Panel::loggedOut, true, {tr("offline.session_expired")}, true, false, false},
        {"signed out, timer", Panel::loggedOut, false, {tr("offline.session_expired")}, true, false, false},
        {"session check unreachable, manual",
         Panel::unreachable,
         true,
         {tr("offline.reconnect_failed")},
         false,
         false,
         true},
        {"session check unreachable, timer", Panel::unreachable, false, {}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        m_panels.clear();
        Navigator::instance().replaceAll(Route::Dashboard);
        m_engine.calls.clear();
        auto& panel = signedInPanel();
        startOffline(panel);
        auto home = offlineHome();
        ASSERT_TRUE(home->connection().hasSubscribe());
        m_toastBase = m_toasts.rowCount();

        switch (c.panel) {
        case Panel::none: break;
        case Panel::loggedIn: panel.setReachable(true); break;
        case Panel::loggedOut:
            panel.setReachable(true);
            test_support::waitFor(request::saveAuthToken(QStringLiteral("a-session-the-panel-ended")));
            break;
        case Panel::unreachable:
            panel.setReachable(true);
            panel.setFault(QStringLiteral("user/info"), PanelFault::refuse());
            break;
        }
        panel.clearRequests();
        m_engine.calls.clear();
        if (c.manual) {
            test_support::waitFor(home->connection().tryReconnect(true));
        } else {
            LogBuffer::instance().clear();
            m_clock.advance(60s);
            EXPECT_EQ(logLines(QStringLiteral("[API] candidates count")).size(), 1) << "the tick's attempt";
            ASSERT_TRUE(test_support::waitUntil([&] { return !home->offline()->reconnecting(); }, 10000));
        }
        ManualClock::settle();
        EXPECT_FALSE(home->offline()->reconnecting());
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_EQ(home->connection().hasReconnectTimer(), !c.timerStops);
        EXPECT_EQ(panel.requestsTo(QStringLiteral("user/getSubscribe")).size(), c.fetches ? 1u : 0u);
        EXPECT_EQ(request::isOfflineMode(), c.offlineAfter);
        EXPECT_EQ(home->offline()->offlineMode(), c.offlineAfter);
        if (c.panel == Panel::loggedIn) {
            EXPECT_FALSE(home->connection().offlineCachedAt().has_value());
            EXPECT_EQ(logLines(QStringLiteral("[Home] back online")).size(), 1);
            EXPECT_TRUE(test_support::waitUntil([&] { return home->notices()->noticeCount() == 2; }));
            EXPECT_EQ(panel.requestsTo(QStringLiteral("user/notice/fetch")).size(), 1u);
        } else if (c.panel == Panel::loggedOut) {
            // The account's snapshot went with the session.
            EXPECT_FALSE(home->connection().offlineCachedAt().has_value());
        } else {
            EXPECT_EQ(home->connection().offlineCachedAt(), m_savedAt);
        }
        if (c.panel == Panel::loggedOut) {
            // (The rule-set refresh of the snapshot's start falls due on the timer's way.)
            const QStringList lifecycle = m_engine.calls.filter(QRegularExpression(QStringLiteral("^(?!rulesets)")));
            EXPECT_EQ(lifecycle, QStringList({"clearProxy", "stop"}));
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>({Route::Login}));
            EXPECT_EQ(test_support::waitFor(request::getAuthToken()), std::nullopt);
        } else {
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>({Route::Dashboard}));
            EXPECT_EQ(m_engine.count(QStringLiteral("stop")), 0);
        }
        if (c.panel == Panel::unreachable) {
            // Back on the offline client: nothing reaches the half-answering panel.
            const QString path = QStringLiteral("user/info");
            EXPECT_THROW(test_support::waitFor(request::apiClient()->get(path)), std::exception);
        }
    }
}

// Back online, the fetch applies the panel's nodes by the fingerprint rule: the core started
// from the snapshot keeps running for the same node set and reloads for another.
TEST_F(HomeOfflineTest, BackOnlineKeepsTheCoreForTheSameNodes) {
    const struct {
        const char* name;
        NodeList online;
        int reloads;
    } cases[] = {
        {"same nodes", threeNodes(), 0},
        {"a node less", nodesOf("trojan://secret-1@hk1.tovra.test:443?sni=hk1.tovra.test#HK%2001"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        m_panels.clear();
        auto& panel = signedInPanel();
        startOffline(panel);
        auto home = offlineHome();
        ASSERT_TRUE(home->connection().connected());
        m_engine.nodes = c.online;
        m_engine.calls.clear();
        panel.setReachable(true);
        test_support::waitFor(home->connection().tryReconnect(true));
        EXPECT_FALSE(home->offline()->offlineMode());
        EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 0);
        EXPECT_EQ(m_engine.count(QStringLiteral("reload")), c.reloads);
        EXPECT_EQ(m_engine.count(QStringLiteral("stop")), 0);
        EXPECT_TRUE(home->connection().connected());
    }
}

// One attempt at a time: the banner, the sheet and the timer do nothing while one runs; the
// timer goes on ticking.
TEST_F(HomeOfflineTest, OverlappingAttemptsAreDropped) {
    auto& panel = signedInPanel();
    startOffline(panel);
    auto home = offlineHome();
    LogBuffer::instance().clear();
    panel.setReachable(true);
    panel.setFault(QStringLiteral("guest/comm/config"), PanelFault::delay(1500));
    bool done = false;
    auto first = [](HomePageState* h, bool& flag) -> QCoro::Task<void> {
        co_await h->connection().tryReconnect(true);
        flag = true;
    }(home.get(), done);
    ASSERT_TRUE(home->offline()->reconnecting());
    home->offline()->reconnectTapped();
    home->offline()->offlineBannerTapped();
    Sheet* sheet = SheetPresenter::instance().topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->kind(), Sheet::OfflineInfo);
    sheet->close(QString::fromLatin1(HomeOfflineSheetArgs::kReconnect));
    m_clock.advance(60s);
    EXPECT_TRUE(home->connection().hasReconnectTimer());
    ASSERT_TRUE(test_support::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(logLines(QStringLiteral("[API] candidates count")).size(), 1);
    EXPECT_FALSE(home->offline()->offlineMode());
    EXPECT_EQ(toasts(), QStringList({tr("offline.reconnected")}));
}

// The sheet names the snapshot's time, offers the chat only when one is configured, and acts
// on its choice once it has closed: reconnect (a manual attempt), the chat with the shown
// subscription, or nothing.
TEST_F(HomeOfflineTest, OfflineSheetChoices) {
    auto& panel = signedInPanel();
    startOffline(panel);
    auto home = offlineHome();
    for (const bool chat : {false, true}) {
        SCOPED_TRACE(chat);
        config::detail::setConfigOverrides(
            chat ? std::vector<std::pair<QString, QString>>{{QStringLiteral("crisp_id"), QStringLiteral("site-1")}}
                 : std::vector<std::pair<QString, QString>>{});
        home->offline()->offlineBannerTapped();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        ASSERT_TRUE(sheet);
        auto* args = qobject_cast<HomeOfflineSheetArgs*>(sheet->state());
        ASSERT_TRUE(args);
        EXPECT_EQ(args->cachedAtText(), OfflineCache::formatTime(m_savedAt).replace(u' ', QChar(0x00A0)));
        EXPECT_EQ(args->supportEnabled(), chat);
        sheet->dismiss();
        ManualClock::settle();
        EXPECT_FALSE(home->offline()->reconnecting());
    }

    home->offline()->offlineBannerTapped();
    SheetPresenter::instance().topSheet()->close(QString::fromLatin1(HomeOfflineSheetArgs::kSupport));
    ManualClock::settle();
    ASSERT_EQ(Navigator::instance().topId(), Route::CrispChat);
    auto* chatArgs = qobject_cast<CrispChatArgs*>(Navigator::instance().top()->args());
    ASSERT_TRUE(chatArgs);
    EXPECT_EQ(chatArgs->websiteId(), QStringLiteral("site-1"));
    ASSERT_TRUE(chatArgs->subscribe());
    EXPECT_EQ(chatArgs->subscribe()->token, panel.demoUser().subscribeToken);
    Navigator::instance().pop();

    home->offline()->offlineBannerTapped();
    SheetPresenter::instance().topSheet()->close(QString::fromLatin1(HomeOfflineSheetArgs::kReconnect));
    ManualClock::settle();
    ASSERT_TRUE(test_support::waitUntil([&] { return !home->offline()->reconnecting(); }, 10000));
    EXPECT_EQ(toasts(), QStringList({tr("offline.reconnect_failed")})) << "a manual attempt";
}

}  // namespace
