// The same flows with the peers misbehaving: the panel late past the client's limit, the
// connection reset, a server error, a core that ends as soon as it starts. The client says
// so, keeps what the user had, never hangs and never reports success.
#include "functional/client_fixture.h"

#include "screens/auth/login.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/error/error_screen.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/singbox/orphan_sweep.h"
#include "services/singbox/singbox_service.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace functional {
namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;

class ClientFaultsEndToEnd : public ClientFixture {
protected:
    bool signedInStored() { return test_support::waitFor(request::getAuthToken()).has_value(); }
};

TEST_F(ClientFaultsEndToEnd, SignInFailuresStayOnTheLoginScreenWithAMessage) {
    struct Case {
        const char* what;
        PanelFault fault;
        // A part of the message the screen shows; empty: any message.
        QString shown;
    };
    const Case cases[] = {
        {"server error with the panel's message", PanelFault::withStatus(500, QStringLiteral("系统维护中")),
         QStringLiteral("系统维护中")},
        {"connection reset without a reply", PanelFault::refuse(), {}},
        {"reply cut in the middle", PanelFault::closeMidReply(), {}},
        {"reply later than the client waits", PanelFault::delay(11500), {}},
    };
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Login));
    auto* login = waitFind<LoginScreenState>();
    ASSERT_NE(login, nullptr);
    login->setEmail(QString::fromLatin1(testbed::kDemoEmail));
    login->setPassword(QString::fromLatin1(testbed::kDemoPassword));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearToasts();
        m_panel->setFault(QStringLiteral("passport/auth/login"), c.fault);
        login->handleLogin();
        ASSERT_TRUE(login->loading());
        // The client's limit is 10 s; nothing may wait much longer than that.
        ASSERT_TRUE(waitUntil([&] { return !login->loading(); }, 14000));
        EXPECT_EQ(Navigator::instance().topId(), Route::Login);
        ASSERT_EQ(toasts().size(), 1) << toasts().join('|').toStdString();
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(toasts()[0].contains(c.shown)) << toasts()[0].toStdString();
        }
        EXPECT_FALSE(signedInStored());
        // What the user typed is still there for the next try.
        EXPECT_EQ(login->email(), QString::fromLatin1(testbed::kDemoEmail));
        EXPECT_EQ(login->password(), QString::fromLatin1(testbed::kDemoPassword));
    }
    EXPECT_EQ(coreEvents("start"), 0);
    EXPECT_TRUE(proxyCalls().filter(QStringLiteral("set ")).isEmpty());

    // The panel recovers: the same form signs in.
    m_panel->clearFaults();
    login->handleLogin();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    ASSERT_NE(waitConnected(), nullptr);
}

TEST_F(ClientFaultsEndToEnd, FirstSubscriptionFetchFailsTheCardSaysSoAndTheRetryConnects) {
    struct Case {
        const char* what;
        PanelFault fault;
        QString shown;
    };
    const Case cases[] = {
        {"server error", PanelFault::withStatus(500, QStringLiteral("订阅服务暂不可用")),
         QStringLiteral("订阅服务暂不可用")},
        {"connection reset", PanelFault::refuse(), {}},
        {"reply later than the client waits", PanelFault::delay(11500), {}},
    };
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Login));
    m_panel->setFault(QStringLiteral("user/getSubscribe"), cases[0].fault);
    signInWithDemo();
    auto* home = waitFind<HomePageState>();
    ASSERT_NE(home, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_panel->setFault(QStringLiteral("user/getSubscribe"), c.fault);
        const size_t asked = m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size();
        home->subscribeCard()->refresh();
        ASSERT_TRUE(waitUntil(
            [&] {
                return m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size() > asked &&
                       home->connection().hasError() && !home->connection().loading();
            },
            14000));
        EXPECT_EQ(home->subscribeCard()->cardState(), HomeSubscribeCard::ErrorState);
        EXPECT_FALSE(home->subscribeCard()->errorText().isEmpty());
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(home->connection().errorText().contains(c.shown))
                << home->connection().errorText().toStdString();
        }
        // The card on screen carries the text.
        EXPECT_TRUE(waitUntil([&] { return shows(home->subscribeCard()->errorText()); }, 3000))
            << shownTexts().join('|').toStdString();
        EXPECT_FALSE(home->connection().connected());
        EXPECT_FALSE(home->connection().hasPlan());
    }
    EXPECT_EQ(coreEvents("start"), 0);

    m_panel->clearFaults();
    home->subscribeCard()->refresh();
    ASSERT_NE(waitConnected(), nullptr);
    EXPECT_FALSE(home->connection().hasError());
    EXPECT_TRUE(home->connection().hasPlan());
}

TEST_F(ClientFaultsEndToEnd, RefreshFailuresKeepTheRunningCoreAndTheShownPlan) {
    const PanelFault faults[] = {PanelFault::withStatus(500), PanelFault::refuse(), PanelFault::nonJson()};
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    test_support::waitFor(clientEngine().setSystemProxy());
    const int nodes = home->connection().nodeCount();
    const QString plan = home->subscribeCard()->planName();
    const QStringList proxyBefore = proxyCalls();
    for (const PanelFault& fault : faults) {
        m_panel->setFault(QStringLiteral("user/getSubscribe"), fault);
        const size_t asked = m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size();
        home->subscribeCard()->refresh();
        ASSERT_TRUE(waitUntil([&] {
            return m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size() > asked &&
                   !home->connection().refreshSpinning();
        }));
        EXPECT_TRUE(home->connection().connected());
        EXPECT_EQ(home->connection().nodeCount(), nodes);
        EXPECT_EQ(home->subscribeCard()->planName(), plan);
        EXPECT_NE(home->subscribeCard()->cardState(), HomeSubscribeCard::ErrorState);
    }
    EXPECT_EQ(coreEvents("start"), 1);
    EXPECT_EQ(coreEvents("stop"), 0);
    EXPECT_EQ(proxyCalls(), proxyBefore);
    EXPECT_TRUE(test_support::waitFor(clientEngine().isRunning()));
}

// A panel that sends its replies a byte a second: bytes keep coming, so only a limit on the
// whole request ends the wait. Each screen that waits on it ends with a message within the
// limits of its requests (discovery's probe 5 + 5 s, a GET 10 + 10 s, a POST 10 + 10 + 10 s)
// and leaves the way on open.
TEST_F(ClientFaultsEndToEnd, APanelThatDripsItsRepliesHoldsNoScreen) {
    const int slack = 10000;
    QElapsedTimer waited;

    // The loading screen, while it looks for the panel.
    m_panel->setFault(QStringLiteral("guest/comm/config"), PanelFault::drip());
    waited.start();
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Error, 10000 + slack));
    std::printf("[drip] loading screen ended after %lld ms\n", static_cast<long long>(waited.elapsed()));
    auto* error = waitFind<ErrorScreenState>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), i18n::tr(QStringLiteral("app.server_unreachable")));
    EXPECT_TRUE(waitUntil([&] { return shows(error->message()); }, 3000)) << shownTexts().join('|').toStdString();
    m_panel->clearFaults();
    error->retry();
    ASSERT_TRUE(waitForRoute(Route::Login));

    // The sign-in button.
    auto* login = waitFind<LoginScreenState>();
    ASSERT_NE(login, nullptr);
    login->setEmail(QString::fromLatin1(testbed::kDemoEmail));
    login->setPassword(QString::fromLatin1(testbed::kDemoPassword));
    clearToasts();
    m_panel->setFault(QStringLiteral("passport/auth/login"), PanelFault::drip());
    waited.restart();
    login->handleLogin();
    ASSERT_TRUE(login->loading());
    ASSERT_TRUE(waitUntil([&] { return !login->loading(); }, 30000 + slack));
    std::printf("[drip] sign-in ended after %lld ms\n", static_cast<long long>(waited.elapsed()));
    EXPECT_EQ(Navigator::instance().topId(), Route::Login);
    EXPECT_EQ(toasts(), QStringList{i18n::tr(QStringLiteral("network.timeout"))});
    EXPECT_FALSE(signedInStored());
    m_panel->clearFaults();
    login->handleLogin();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    ASSERT_NE(waitConnected(), nullptr);
    quitClient();
    dropClient();

    // "Verifying the account" at the next start, with the session stored.
    m_panel->setFault(QStringLiteral("user/info"), PanelFault::drip());
    startClient();
    ASSERT_TRUE(waitUntil([&] { return shows(i18n::tr(QStringLiteral("app.verifying_account"))); }, 10000))
        << shownTexts().join('|').toStdString();
    waited.restart();
    ASSERT_TRUE(waitForRoute(Route::Error, 20000 + slack));
    std::printf("[drip] account check ended after %lld ms\n", static_cast<long long>(waited.elapsed()));
    error = waitFind<ErrorScreenState>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), i18n::tr(QStringLiteral("app.server_unreachable")));
    // The session is kept: a slow panel is no verdict on it.
    EXPECT_TRUE(signedInStored());
    m_panel->clearFaults();
    error->retry();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
}

TEST_F(ClientFaultsEndToEnd, CoreThatEndsAtStartShowsItsReasonAndTheRetryConnects) {
    setCoreControls(json{{"exit_after_ms", 0}});
    startClient();
    signInWithDemo();
    auto* home = waitFind<HomePageState>();
    ASSERT_NE(home, nullptr);
    // The start and its one recovery both end at once; the attempt finishes within the
    // engine's own bounds and home says why, with a retry.
    ASSERT_TRUE(waitUntil([&] { return home->connection().hasEngineFailure(); }, 30000)) << logText().toStdString();
    EXPECT_GE(coreEvents("exit"), 1);
    EXPECT_FALSE(home->connection().connected());
    EXPECT_FALSE(home->connection().starting());
    EXPECT_TRUE(home->connection().hasPlan());
    EXPECT_FALSE(test_support::waitFor(clientEngine().isRunning()));
    EXPECT_TRUE(proxyCalls().filter(QStringLiteral("set ")).isEmpty());
    const QString reason = i18n::tr(QStringLiteral("singbox.start_failed_detail"),
                                    {i18n::tr(QStringLiteral("singbox.process_exited_early"))});
    EXPECT_EQ(home->connection().engineFailure(), reason);
    EXPECT_EQ(logLines(QStringLiteral("[Home] load core config failed: ") + reason).size(), 1);
    // The node card shows it, with its retry button; the hero never says connected.
    ASSERT_TRUE(waitUntil([&] { return shows(reason) && shows(i18n::tr(QStringLiteral("common.retry"))); }, 3000))
        << shownTexts().join('|').toStdString();
    EXPECT_TRUE(shows(i18n::tr(QStringLiteral("home.connect_failed"))));
    EXPECT_FALSE(shows(i18n::tr(QStringLiteral("home.preparing"))));
    EXPECT_TRUE(shows(i18n::tr(QStringLiteral("home.not_connected"))));
    EXPECT_FALSE(shows(i18n::tr(QStringLiteral("home.connected"))));

    // The cause is gone: the card's retry connects.
    setCoreControls(json::object());
    QObject* retry = nullptr;
    for (QObject* o : treeOf(m_client->root()))
        if (o->objectName() == QLatin1String("nodeCardRetry")) retry = o;
    ASSERT_NE(retry, nullptr);
    QMetaObject::invokeMethod(retry, "clicked");
    ASSERT_NE(waitConnected(), nullptr) << logText().toStdString();
    EXPECT_FALSE(home->connection().hasEngineFailure());
    EXPECT_TRUE(waitUntil([&] { return !shows(reason); }, 3000));
}

// A core that reads its configuration only after 5 s (a virus scan at its first start, a
// loaded machine) connects at the first attempt, and its plain copy is gone soon after.
TEST_F(ClientFaultsEndToEnd, ACoreSlowToReadItsConfigurationConnects) {
    setCoreControls(json{{"read_delay_ms", 5000}});
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected(40000);
    ASSERT_NE(home, nullptr) << logText().toStdString();
    // The core has read its configuration and serves (the stand-in journals its start then).
    ASSERT_TRUE(waitUntil([&] { return coreEvents("start") == 1; }, 15000)) << logText().toStdString();
    const QString plain = QDir(m_dirs->appData()).filePath(QStringLiteral("config.json.tmp"));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(plain); }, 3000));
    EXPECT_TRUE(test_support::waitFor(clientEngine().isRunning()));
    EXPECT_TRUE(home->connection().connected());
    EXPECT_FALSE(home->connection().hasEngineFailure());
    EXPECT_EQ(coreEvents("exit"), 0);
    EXPECT_EQ(coreEvents("start"), 1);
}

// A core killed while connected, run by the native layer or by the service in enhanced mode:
// within seconds home says not connected and why, with a retry; the desktop's proxy setting
// is cleared and the switch sets no proxy on the dead port; the retry connects again.
TEST_F(ClientFaultsEndToEnd, ACoreKilledWhileConnectedIsShownTheProxyClearedAndTheRetryConnects) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    const struct {
        const char* what;
        bool enhanced;
        QString reason;
    } cases[] = {
        {"the native layer's core", false,
         i18n::tr(QStringLiteral("singbox.core_exited_code"), {QString::number(128 + SIGKILL)})},
        {"the service's core", true, i18n::tr(QStringLiteral("singbox.core_exited"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        turnSystemProxyOn();
        if (c.enhanced) {
            home->switches()->enhancedModeTapped();
            ASSERT_TRUE(waitUntil(
                [&] {
                    return home->switches()->tunEnabled() && !home->switches()->tunToggling() &&
                           home->connection().connected();
                },
                30000))
                << toasts().join('|').toStdString();
            ASSERT_TRUE(clientEngine().startedViaService());
        }
        ASSERT_TRUE(home->switches()->systemProxy());
        ASSERT_TRUE(waitUntil([&] { return shows(i18n::tr(QStringLiteral("home.connected"))); }, 3000));
        pid_t core = 0;
        if (c.enhanced) {
            core = pid_t(m_service->coreProcessId());
        } else {
            for (const auto& p : orphan_sweep::readLinuxProcessTable())
                if (p.exe.startsWith(m_dirs->appData() + QLatin1Char('/'))) core = pid_t(p.pid);
        }
        ASSERT_NE(core, 0);
        const qsizetype setsBefore = proxyCalls().filter(QStringLiteral("set ")).size();
        ::kill(core, SIGKILL);

        ASSERT_TRUE(
            waitUntil([&] { return !home->connection().connected() && home->connection().hasEngineFailure(); }, 10000))
            << logText().toStdString();
        EXPECT_EQ(home->connection().engineFailure(), c.reason);
        EXPECT_FALSE(home->switches()->systemProxy());
        // The desktop's setting is written by a helper process, so its journal may trail the state.
        EXPECT_TRUE(waitUntil([&] { return lastProxyCall() == QStringLiteral("clear"); }, 5000))
            << proxyCalls().join('|').toStdString();
        // One warning per loss; the first case's reason begins with the second's, so whole lines count.
        const QString lossLine = QStringLiteral("[SingboxService] the core ended without being asked to: ") + c.reason;
        const QStringList losses = logLines(lossLine);
        EXPECT_EQ(std::count_if(losses.begin(), losses.end(), [&](const QString& l) { return l.endsWith(lossLine); }),
                  1);
        EXPECT_FALSE(home->switches()->tunEnabled()) << "the switch shows what runs";
        EXPECT_EQ(clientEngine().tunEnabled(), c.enhanced) << "enhanced mode stays wanted for the next core";
        ASSERT_TRUE(waitUntil(
            [&] {
                return shows(c.reason) && shows(i18n::tr(QStringLiteral("common.retry"))) &&
                       shows(i18n::tr(QStringLiteral("home.not_connected")));
            },
            3000))
            << shownTexts().join('|').toStdString();
        // The status word cross-fades, so the old one fades out a moment after the new one shows.
        EXPECT_TRUE(waitUntil([&] { return !shows(i18n::tr(QStringLiteral("home.connected"))); }, 3000));

        // Neither the card's switch nor the engine puts the proxy on the dead port again.
        home->switches()->systemProxyTapped();
        EXPECT_FALSE(test_support::waitFor(clientEngine().isRunning()));
        EXPECT_FALSE(home->switches()->systemProxy());
        EXPECT_THROW(test_support::waitFor(clientEngine().setSystemProxy()), std::runtime_error);
        EXPECT_EQ(proxyCalls().filter(QStringLiteral("set ")).size(), setsBefore);

        QObject* retry = nullptr;
        for (QObject* o : treeOf(m_client->root()))
            if (o->objectName() == QLatin1String("nodeCardRetry")) retry = o;
        ASSERT_NE(retry, nullptr);
        QMetaObject::invokeMethod(retry, "clicked");
        ASSERT_NE(waitConnected(), nullptr) << logText().toStdString();
        EXPECT_FALSE(home->connection().hasEngineFailure());
        EXPECT_EQ(clientEngine().startedViaService(), c.enhanced);
        EXPECT_EQ(home->switches()->tunEnabled(), c.enhanced) << "the retried core runs as the lost one did";
        EXPECT_TRUE(test_support::waitFor(clientEngine().isRunning()));
        EXPECT_TRUE(waitUntil([&] { return !shows(c.reason); }, 3000));
    }
}

// A rule set the core cannot load never costs the connection: the broken one is left out of
// the configuration with one warning, and the core starts on the other.
TEST_F(ClientFaultsEndToEnd, ABrokenShippedRuleSetIsLeftOutAndTheCoreStarts) {
    const QString shipped = m_dirs->install() + QStringLiteral("/assets/singbox/geoip-cn.srs");
    ASSERT_TRUE(QFile::resize(shipped, 64));
    startClient();
    signInWithDemo();
    ASSERT_NE(waitConnected(), nullptr) << logText().toStdString();
    const QStringList warned = logLines(QStringLiteral("rule-set geoip-cn.srs is missing or unreadable"));
    EXPECT_EQ(warned.size(), 1) << warned.join('\n').toStdString();
    EXPECT_TRUE(logLines(QStringLiteral("rule-set geosite-cn.srs is missing")).isEmpty());
    EXPECT_FALSE(shows(i18n::tr(QStringLiteral("home.connect_failed"))));
}

}  // namespace
}  // namespace functional
