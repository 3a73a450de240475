// The client as a user meets it, one flow per case: first start and sign-in to a running
// core behind the system proxy; routing rule, chain proxy and a support ticket; the quit and
// the report at the next start; the restart after the client was killed.
#include "functional/client_fixture.h"
#include "models/json_text.h"

#include "platform/app_logger.h"
#include "platform/tray_host.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/home/node_selector_state.h"
#include "screens/dash/settings/proxy/chain_proxy_page.h"
#include "screens/dash/settings/proxy/routing_rules_page.h"
#include "screens/dash/settings/support/ticket_detail_page.h"
#include "screens/dash/settings/support/ticket_page.h"
#include "screens/error/error_screen.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/singbox/orphan_sweep.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/sheet_presenter.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>

namespace testbed {
// Test names and failure lines name the panel family.
void PrintTo(PanelFlavour flavour, std::ostream* out) { *out << flavourName(flavour).toStdString(); }
}  // namespace testbed

namespace functional {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kChainPassword = "hop-Secret-7731";

class ClientFlowsEndToEnd : public ClientWithTrayFixture {
protected:
    // The document the core was last started with, from its envelope: the plain copy is gone
    // as soon as the core has read it.
    json lastStartedConfig() const {
        QFile sealed(QDir(m_dirs->appData()).filePath(QStringLiteral("config.json")));
        if (!sealed.open(QIODevice::ReadOnly)) return json();
        try {
            const QByteArray plain =
                CryptoHelper::decrypt(QString::fromUtf8(sealed.readAll()), CryptoHelper::localFilePassword());
            return json_text::parseOrDiscarded(plain.toStdString());
        } catch (const std::exception&) {
            return json();
        }
    }

    // The client in a process of its own, on this test's folders and panel.
    void startChildClient(QProcess& child) const {
        child.setProcessEnvironment(childEnvironment(*m_dirs, m_panel->baseUrl()));
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted(5000));
    }
    // Waits until done() holds or the child has ended, collecting its output into log.
    bool waitOnChild(QProcess& child, QByteArray& log, const std::function<bool()>& done, int timeoutMs) const {
        return waitUntil(
            [&] {
                log += child.readAll();
                return done() || child.state() == QProcess::NotRunning;
            },
            timeoutMs);
    }
};

// Cores started from the client's own folder, by process id.
QList<qint64> coresIn(const QString& folder) {
    QList<qint64> out;
    for (const auto& p : orphan_sweep::readLinuxProcessTable())
        if (p.exe.startsWith(folder + QLatin1Char('/'))) out << p.pid;
    return out;
}

// The first start against each panel family: V2Board hands the client its node list,
// XBoard's list has no addresses, so the client reads the subscription's share links.
class ClientFirstStartEndToEnd : public ClientFlowsEndToEnd,
                                 public ::testing::WithParamInterface<testbed::PanelFlavour> {
protected:
    testbed::PanelFlavour flavour() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Flavours, ClientFirstStartEndToEnd,
                         ::testing::Values(testbed::PanelFlavour::V2Board, testbed::PanelFlavour::XBoard,
                                           testbed::PanelFlavour::XiaoV2Board),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

TEST_P(ClientFirstStartEndToEnd, SignInConnectForwardAndSystemProxy) {
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Login));
    // Discovery found the simulator and asked it whether a sign-in is stored.
    EXPECT_FALSE(m_panel->requests().empty());
    EXPECT_FALSE(logLines(QStringLiteral("active API: ")).isEmpty());
    EXPECT_EQ(m_service->requests.isEmpty(), false) << "the start-up asks the service whether its core runs";

    signInWithDemo();
    const auto logins = m_panel->requestsTo(QStringLiteral("passport/auth/login"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].input(QStringLiteral("email")), QString::fromLatin1(testbed::kDemoEmail));

    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr) << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    EXPECT_TRUE(home->connection().hasPlan());
    EXPECT_GT(home->connection().nodeCount(), 0);
    EXPECT_FALSE(home->subscribeCard()->planName().isEmpty());
    EXPECT_TRUE(shows(home->subscribeCard()->planName())) << shownTexts().join('|').toStdString();
    EXPECT_EQ(coreEvents("start"), 1);
    EXPECT_FALSE(m_panel->requestsTo(QStringLiteral("user/getSubscribe")).empty());

    // The mixed inbound carries a request to the simulator.
    const int port = clientEngine().inboundPort();
    const size_t before = m_panel->requestsTo(QStringLiteral("guest/comm/config")).size();
    EXPECT_TRUE(requestThroughInbound(port, QStringLiteral("/api/v1/guest/comm/config")).contains(" 200"));
    EXPECT_EQ(m_panel->requestsTo(QStringLiteral("guest/comm/config")).size(), before + 1);

    // The system-proxy switch points the desktop at it, and the home card follows.
    turnSystemProxyOn();
    ASSERT_TRUE(waitUntil([&] { return home->switches()->systemProxy(); }, 5000));
    EXPECT_EQ(lastProxyCall(), QStringLiteral("set 127.0.0.1:%1").arg(port));
    EXPECT_TRUE(waitUntil([&] { return shows(i18n::tr(QStringLiteral("home.connected"))); }, 3000))
        << shownTexts().join('|').toStdString();
}

TEST_F(ClientFlowsEndToEnd, NodeSwitchLatencySystemProxyAndEnhancedModeThroughTheService) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    // The selector polling finds the core's members; the tray lists them too.
    ASSERT_TRUE(waitUntil([&] { return home->selector()->selectorMembers().size() > 2; }, 25000));
    const int port = clientEngine().inboundPort();
    const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(port);
    const QString selector = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
    const auto coreNow = [&] {
        return test_support::waitFor(SingboxClashApi::fetchGroupNow(selector)).value_or(QString());
    };

    // System proxy on and off from the card, and on again from the tray.
    home->switches()->systemProxyTapped();
    ASSERT_TRUE(waitUntil(
        [&] { return home->switches()->systemProxy() && proxyCalls().value(proxyCalls().size() - 1) == proxySet; }));
    EXPECT_TRUE(waitUntil([&] { return shows(i18n::tr(QStringLiteral("home.connected"))); }, 3000));
    home->switches()->systemProxyTapped();
    ASSERT_TRUE(
        waitUntil([&] { return !home->switches()->systemProxy() && lastProxyCall() == QStringLiteral("clear"); }));
    EXPECT_TRUE(waitUntil([&] { return shows(i18n::tr(QStringLiteral("home.not_connected"))); }, 3000));
    ASSERT_TRUE(clickTray(i18n::tr(QStringLiteral("tray.system_proxy"))));
    ASSERT_TRUE(waitUntil([&] { return home->switches()->systemProxy() && lastProxyCall() == proxySet; }));

    // The node selector: a speed test over every row, then a node chosen.
    home->selector()->nodeCardTapped();
    Sheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = SheetPresenter::instance().topSheet();
        return sheet && sheet->kind() == Sheet::NodeSelector;
    }));
    auto* rows = qobject_cast<NodeSelectorState*>(sheet->state());
    ASSERT_NE(rows, nullptr);
    QStringList nodes;
    for (const QString& m : rows->members())
        if (!Connection::isGroupTag(m)) nodes << m;
    ASSERT_GE(nodes.size(), 2) << rows->members().join('|').toStdString();
    rows->speedTest();
    ASSERT_TRUE(waitUntil([&] { return !rows->testing(); }, 20000));
    int measured = 0;
    for (const QString& n : nodes) measured += rows->latencyOf(n) >= 0 ? 1 : 0;
    EXPECT_EQ(measured, nodes.size());
    EXPECT_GE(home->selector()->latencyOf(nodes[0]), 0) << "the sheet's results reach the card";
    int delayProbes = 0;
    for (const json& e : coreJournal())
        if (e.value("event", std::string()) == "api" &&
            e.value("path", std::string()).find("/delay") != std::string::npos)
            ++delayProbes;
    EXPECT_GE(delayProbes, int(nodes.size()));
    sheet->close(nodes[0]);
    ASSERT_TRUE(waitUntil([&] { return home->selector()->selectedNodeText() == nodes[0]; }));
    // The screen shows the choice at once; the core's selector takes it a moment later.
    EXPECT_TRUE(waitUntil([&] { return coreNow() == nodes[0]; }, 5000)) << coreNow().toStdString();

    // Another node from the tray's submenu.
    ASSERT_TRUE(clickTray(nodes[1]));
    ASSERT_TRUE(waitUntil([&] { return home->selector()->selectedNodeText() == nodes[1]; }));
    EXPECT_TRUE(waitUntil([&] { return coreNow() == nodes[1]; }, 5000)) << coreNow().toStdString();
    EXPECT_TRUE(trayItem(nodes[1]) && trayItem(nodes[1])->checked);

    // Enhanced mode: the service stand-in runs the core; the proxy follows it to the same port.
    const int nativeStarts = coreEvents("start");
    home->switches()->enhancedModeTapped();
    ASSERT_TRUE(waitUntil([&] { return home->switches()->tunEnabled() && !home->switches()->tunToggling(); }, 30000))
        << toasts().join('|').toStdString();
    EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr) << "no offer to install a service that runs";
    EXPECT_TRUE(m_service->requests.contains(QStringLiteral("POST /start")));
    EXPECT_TRUE(m_service->coreRunning());
    EXPECT_TRUE(home->connection().connected());
    EXPECT_EQ(lastProxyCall(), proxySet);
    EXPECT_EQ(coreEvents("start"), nativeStarts + 1);
    ASSERT_TRUE(waitUntil([&] { return home->selector()->selectorMembers().size() > 2; }, 25000));

    home->switches()->enhancedModeTapped();
    ASSERT_TRUE(waitUntil([&] { return !home->switches()->tunEnabled() && !home->switches()->tunToggling(); }, 30000))
        << toasts().join('|').toStdString();
    EXPECT_FALSE(m_service->coreRunning());
    EXPECT_TRUE(home->connection().connected());
    EXPECT_EQ(lastProxyCall(), proxySet);
    EXPECT_TRUE(test_support::waitFor(clientEngine().isRunning()));
}

// The tray's three requests act on the session's connection, not on a screen: with the
// settings tab open and the window hidden, they still switch the proxy, the node and enhanced
// mode, and the connection follows each.
TEST_F(ClientFlowsEndToEnd, TrayRequestsWorkWithNoHomePageShown) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    Connection& connection = m_client->connection();
    ASSERT_TRUE(waitUntil([&] { return connection.selectorMembers().size() > 2; }, 25000));
    const int port = clientEngine().inboundPort();
    const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(port);
    const QString selector = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
    const auto coreNow = [&] {
        return test_support::waitFor(SingboxClashApi::fetchGroupNow(selector)).value_or(QString());
    };
    QStringList nodes;
    for (const QString& m : connection.selectorMembers())
        if (!Connection::isGroupTag(m)) nodes << m;
    ASSERT_GE(nodes.size(), 2);

    auto* dash = waitFind<DashboardScreenState>();
    ASSERT_NE(dash, nullptr);
    dash->selectTab(2);
    m_client->windows().hide();
    ASSERT_TRUE(waitUntil([&] { return !m_client->windows().isVisible(); }, 5000));

    ASSERT_TRUE(clickTray(i18n::tr(QStringLiteral("tray.system_proxy"))));
    ASSERT_TRUE(waitUntil([&] { return connection.systemProxy() && lastProxyCall() == proxySet; }));

    ASSERT_TRUE(clickTray(nodes[1]));
    ASSERT_TRUE(waitUntil([&] { return connection.selectedNodeText() == nodes[1]; }));
    EXPECT_TRUE(waitUntil([&] { return coreNow() == nodes[1]; }, 5000)) << coreNow().toStdString();

    const int nativeStarts = coreEvents("start");
    ASSERT_TRUE(clickTray(i18n::tr(QStringLiteral("tray.enhanced_mode"))));
    ASSERT_TRUE(waitUntil([&] { return connection.tunEnabled() && !connection.tunToggling(); }, 30000))
        << toasts().join('|').toStdString();
    EXPECT_TRUE(m_service->requests.contains(QStringLiteral("POST /start")));
    EXPECT_TRUE(m_service->coreRunning());
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(coreEvents("start"), nativeStarts + 1);
    EXPECT_EQ(lastProxyCall(), proxySet) << "the proxy follows the core to the same port";
    EXPECT_EQ(dash->tabIndex(), 2) << "nothing brought the home tab back";
}

TEST_F(ClientFlowsEndToEnd, OfflineFromTheCacheWithTheCoreRunningThenBackOnline) {
    // An online run leaves the snapshot behind.
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    const int nodes = home->connection().nodeCount();
    const QString plan = home->subscribeCard()->planName();
    quitClient();
    dropClient();

    // The panel is away at the next start: the error screen offers the cached subscription.
    m_panel->setReachable(false);
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Error));
    auto* error = waitFind<ErrorScreenState>();
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(error->offlineAvailable());
    error->confirmOffline();
    Sheet* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = SheetPresenter::instance().topSheet();
        return confirm && confirm->kind() == Sheet::OfflineConfirm;
    }));
    const int startsBefore = coreEvents("start");
    const int stopsBefore = coreEvents("stop");
    confirm->close(true);
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    home = waitConnected();
    ASSERT_NE(home, nullptr) << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    EXPECT_TRUE(home->offline()->offlineMode());
    EXPECT_EQ(home->connection().nodeCount(), nodes);
    EXPECT_EQ(home->subscribeCard()->planName(), plan);
    EXPECT_EQ(coreEvents("start"), startsBefore + 1) << "the core runs from the snapshot";
    EXPECT_TRUE(waitUntil([&] { return shows(i18n::tr(QStringLiteral("offline.banner_title"))); }, 3000))
        << shownTexts().join('|').toStdString();

    // A reconnect while the panel is still away: offline, the core untouched.
    home->offline()->reconnectTapped();
    ASSERT_TRUE(waitUntil([&] { return home->offline()->reconnecting(); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return !home->offline()->reconnecting(); }, 20000));
    EXPECT_TRUE(home->offline()->offlineMode());
    EXPECT_TRUE(home->connection().connected());
    EXPECT_EQ(coreEvents("stop"), stopsBefore);

    // The panel is back: the manual reconnect brings the client online on the same core.
    m_panel->setReachable(true);
    const size_t fetches = m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size();
    home->offline()->reconnectTapped();
    ASSERT_TRUE(waitUntil([&] { return !home->offline()->offlineMode() && !home->offline()->reconnecting(); }, 20000))
        << toasts().join('|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size() > fetches; }));
    EXPECT_TRUE(home->connection().connected());
    EXPECT_EQ(coreEvents("start"), startsBefore + 1);
    EXPECT_EQ(coreEvents("stop"), stopsBefore);
    EXPECT_TRUE(waitUntil([&] { return !shows(i18n::tr(QStringLiteral("offline.banner_title"))); }, 3000));
}

TEST_F(ClientFlowsEndToEnd, RoutingRuleAndChainProxyAppliedTicketOpenedAndAnswered) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(coreEvents("start"), 1);

    // A routing rule, then apply: the core restarts with it.
    Navigator::instance().push(Route::RoutingRules);
    auto* rules = waitFind<RoutingRulesPageState>();
    ASSERT_NE(rules, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !rules->loading(); }));
    rules->showEditor();
    ASSERT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() != nullptr; }));
    auto* rule = qobject_cast<RoutingRuleForm*>(SheetPresenter::instance().topSheet()->state());
    ASSERT_NE(rule, nullptr);
    rule->chooseType(QStringLiteral("domain_suffix"));
    rule->chooseAction(QStringLiteral("direct"));
    rule->setValue(QStringLiteral("example.test"));
    rule->save();
    ASSERT_TRUE(waitUntil([&] { return rules->rules()->count() == 1 && rules->pendingApply(); }))
        << toasts().join('|').toStdString();
    rules->apply();
    ASSERT_TRUE(waitUntil([&] { return coreEvents("start") == 2 && !rules->applying(); }, 20000))
        << toasts().join('|').toStdString();
    const json applied = lastStartedConfig();
    ASSERT_TRUE(applied.is_object()) << "the core's configuration cannot be read";
    EXPECT_NE(json_text::dump(applied["route"]).find("example.test"), std::string::npos)
        << json_text::dump(applied["route"]);
    Navigator::instance().pop();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));

    // A chain proxy with a password of its own; applied, the core lists it.
    Navigator::instance().push(Route::ChainProxy);
    auto* chains = waitFind<ChainProxyPageState>();
    ASSERT_NE(chains, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !chains->loading(); }));
    chains->showEditor();
    ASSERT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() != nullptr; }));
    auto* chain = qobject_cast<ChainProxyForm*>(SheetPresenter::instance().topSheet()->state());
    ASSERT_NE(chain, nullptr);
    chain->chooseType(QStringLiteral("socks"));
    chain->setName(QStringLiteral("office-hop"));
    chain->setServer(QStringLiteral("127.0.0.1"));
    chain->setPort(QStringLiteral("1080"));
    chain->setUsername(QStringLiteral("hopper"));
    m_extraSecrets << QByteArray(kChainPassword);
    chain->setPassword(QString::fromLatin1(kChainPassword));
    chain->save();
    ASSERT_TRUE(waitUntil([&] { return chains->proxies()->count() == 1 && chains->pendingApply(); }))
        << toasts().join('|').toStdString();
    chains->apply();
    ASSERT_TRUE(waitUntil([&] { return coreEvents("start") == 3 && !chains->applying(); }, 20000))
        << toasts().join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return home->connection().connected(); }));
    const json chained = lastStartedConfig();
    ASSERT_TRUE(chained.is_object()) << "the core's configuration cannot be read";
    EXPECT_NE(json_text::dump(chained["outbounds"]).find("office-hop"), std::string::npos)
        << json_text::dump(chained["outbounds"]);
    Navigator::instance().pop();

    // A ticket: opened from the list, answered by the panel's staff, seen in the thread.
    Navigator::instance().push(Route::Tickets);
    auto* tickets = waitFind<TicketPageState>();
    ASSERT_NE(tickets, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !tickets->loading(); }));
    tickets->showCreateSheet();
    ASSERT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() != nullptr; }));
    auto* draft = qobject_cast<NewTicketSheetState*>(SheetPresenter::instance().topSheet()->state());
    ASSERT_NE(draft, nullptr);
    draft->setSubject(QStringLiteral("Cannot reach the Tokyo node"));
    draft->setMessage(QStringLiteral("It times out since this morning."));
    draft->create();
    ASSERT_TRUE(waitUntil([&] { return tickets->tickets()->rowCount() == 1; })) << toasts().join('|').toStdString();
    ASSERT_EQ(m_panel->state().tickets.size(), 1u);
    testbed::PanelTicket& stored = m_panel->state().tickets.back();
    EXPECT_EQ(stored.subject, QStringLiteral("Cannot reach the Tokyo node"));

    tickets->openTicket(0);
    ASSERT_TRUE(waitForRoute(Route::TicketDetail));
    auto* thread = waitFind<TicketDetailPageState>();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(waitUntil([&] { return thread->hasTicket() && !thread->loading(); }));
    const int shown = thread->messages()->rowCount();
    // The staff answers on the panel; the thread's poll brings it in.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    stored.messages.push_back(
        {int(stored.messages.size()) + 100, 9999, QStringLiteral("Fixed, please retry."), now, now});
    stored.replyStatus = m_panel->flavour() == testbed::PanelFlavour::V2Board ? 0 : 1;
    stored.updatedAt = now;
    ASSERT_TRUE(waitUntil([&] { return thread->messages()->rowCount() == shown + 1; }, 12000));
    const QModelIndex last = thread->messages()->index(shown);
    EXPECT_EQ(thread->messages()->data(last, TicketMessageModel::TextRole).toString(),
              QStringLiteral("Fixed, please retry."));
    EXPECT_FALSE(thread->messages()->data(last, TicketMessageModel::MineRole).toBool());

    quitClient();
    dropClient();
    expectNoSecretsInFiles();
}

TEST_F(ClientFlowsEndToEnd, QuitWritesTheExitReportTheNextStartLogs) {
    startClient();
    signInWithDemo();
    ASSERT_NE(waitConnected(), nullptr);
    turnSystemProxyOn();
    ASSERT_TRUE(waitUntil([&] { return lastProxyCall().startsWith("set"); }));

    // The tray's quit: proxy cleared, core stopped, the process asked to end with 0.
    ASSERT_TRUE(clickTray(i18n::tr(QStringLiteral("tray.quit"))));
    ASSERT_TRUE(waitUntil([&] { return m_exitCode.has_value(); }, 9000));
    EXPECT_EQ(*m_exitCode, 0);
    EXPECT_EQ(lastProxyCall(), QStringLiteral("clear"));
    EXPECT_EQ(coreEvents("stop"), 1);
    EXPECT_FALSE(test_support::waitFor(clientEngine().isRunning()));
    dropClient();
    expectNoSecretsInFiles();

    // The next start logs the report and lands on the dashboard with the stored sign-in.
    LogBuffer::instance().clear();
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    const QStringList report = logLines(QStringLiteral("last exit cleanup"));
    ASSERT_EQ(report.size(), 1) << logText().toStdString();
    ASSERT_NE(waitConnected(), nullptr);
}

// A desktop proxy the user set is theirs: the client's start, its connect, a disconnect and
// its quit leave it as it was. One that names the client's own port with nothing behind it
// (a run that ended without its clean-up) is cleared at the next start.
TEST_F(ClientFlowsEndToEnd, TheUsersDesktopProxySurvivesTheClientAndItsOwnDeadOneIsCleared) {
    setDesktopProxy(QStringLiteral("proxy.corp.example"), 3128);
    const QString users = desktopProxy();
    ASSERT_EQ(users, QStringLiteral("manual proxy.corp.example:3128 proxy.corp.example:3128"));
    startClient();
    signInWithDemo();
    ASSERT_NE(waitConnected(), nullptr);
    EXPECT_EQ(desktopProxy(), users);
    // What every way of disconnecting asks of the engine: the core stopped, the proxy cleared.
    test_support::waitFor(clientEngine().stop());
    test_support::waitFor(clientEngine().clearSystemProxy());
    EXPECT_EQ(desktopProxy(), users);
    quitClient();
    dropClient();
    EXPECT_EQ(desktopProxy(), users);
    EXPECT_TRUE(proxyCalls().isEmpty()) << proxyCalls().join('|').toStdString();
    EXPECT_FALSE(logLines(QStringLiteral("system proxy left as it is: it names proxy.corp.example:3128")).isEmpty())
        << logText().toStdString();

    const int dead = inboundBase() + 7;
    setDesktopProxy(QStringLiteral("127.0.0.1"), dead);
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    EXPECT_EQ(desktopProxy(), QStringLiteral("none"));
    EXPECT_EQ(proxyCalls().value(0), QStringLiteral("clear"));
    quitClient();
    dropClient();
}

// The user's own manual proxy with a SOCKS host of theirs: the client's switch points HTTP and
// HTTPS at its core and leaves the SOCKS host; switched off, at quit, and after a kill at the
// next start, every key is exactly as the user had it.
TEST_F(ClientFlowsEndToEnd, TheUsersManualProxyWithASocksHostComesBackExactly) {
    setDesktopProxy(QStringLiteral("10.1.2.3"), 3128);
    setDesktopKey(QStringLiteral("socks"), QStringLiteral("host"), QStringLiteral("10.1.2.3"));
    setDesktopKey(QStringLiteral("socks"), QStringLiteral("port"), QStringLiteral("1080"));
    const QString users = desktopSetting();
    ASSERT_TRUE(users.contains("org.gnome.system.proxy.socks host '10.1.2.3'\n")) << users.toStdString();

    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    // The selector polling runs once the core has settled (a first connect may start it again).
    ASSERT_TRUE(waitUntil([&] { return home->selector()->selectorMembers().size() > 2; }, 25000));
    EXPECT_EQ(desktopSetting().toStdString(), users.toStdString());
    const int port = clientEngine().inboundPort();
    const std::string clients = QStringLiteral("manual 127.0.0.1:%1 127.0.0.1:%1").arg(port).toStdString();
    // The engine holds the proxy as set once every key is written, and as cleared once the
    // user's are back.
    turnSystemProxyOn();
    ASSERT_TRUE(waitUntil([&] { return clientEngine().systemProxySet(); }));
    EXPECT_EQ(desktopProxy().toStdString(), clients);
    EXPECT_TRUE(desktopSetting().contains("org.gnome.system.proxy.socks host '10.1.2.3'\n"));

    home->switches()->systemProxyTapped();
    ASSERT_TRUE(waitUntil([&] { return !clientEngine().systemProxySet(); }));
    EXPECT_EQ(desktopSetting().toStdString(), users.toStdString());
    turnSystemProxyOn();
    ASSERT_TRUE(waitUntil([&] { return clientEngine().systemProxySet(); }));
    EXPECT_EQ(desktopProxy().toStdString(), clients);
    quitClient();
    dropClient();
    EXPECT_EQ(desktopSetting().toStdString(), users.toStdString());

    // A run of its own turns the switch on once connected, and is killed.
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startChildClient(child));
    QByteArray childLog;
    static const QRegularExpression clientsAll(QStringLiteral("^manual 127\\.0\\.0\\.1:(\\d+) 127\\.0\\.0\\.1:\\1$"));
    ASSERT_TRUE(waitOnChild(
        child, childLog, [&] { return clientsAll.match(desktopProxy()).hasMatch(); }, 30000))
        << childLog.toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << childLog.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    childLog += child.readAll();
    EXPECT_NE(desktopSetting().toStdString(), users.toStdString()) << "the killed client's setting outlives it";

    startClient();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    EXPECT_TRUE(waitUntil([&] { return desktopSetting() == users; }, 10000)) << desktopSetting().toStdString();
    ASSERT_NE(waitConnected(), nullptr);
    EXPECT_EQ(desktopSetting().toStdString(), users.toStdString());
    quitClient();
    dropClient();
    EXPECT_EQ(desktopSetting().toStdString(), users.toStdString());
    expectNoSecretsInFiles(childLog);
}

// A second start on the same data folder hands over to the running client and ends: the
// first keeps its core (the second's stray-core sweep never runs) and shows its window.
TEST_F(ClientFlowsEndToEnd, ASecondClientHandsOverAndTheFirstKeepsItsCore) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    const QList<qint64> cores = coresIn(m_dirs->appData());
    ASSERT_EQ(cores.size(), 1);
    const int starts = coreEvents("start");
    m_client->windows().hide();
    ASSERT_TRUE(waitUntil([&] { return !m_client->windows().isVisible(); }, 5000));

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startChildClient(second));
    QByteArray secondLog;
    ASSERT_TRUE(waitOnChild(
        second, secondLog, [] { return false; }, 20000))
        << secondLog.toStdString();
    secondLog += second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains("handed the command line to it")) << secondLog.toStdString();

    EXPECT_TRUE(waitUntil([&] { return m_client->windows().isVisible(); }, 5000));
    EXPECT_EQ(coresIn(m_dirs->appData()), cores);
    EXPECT_EQ(coreEvents("start"), starts);
    EXPECT_TRUE(home->connection().connected());
    EXPECT_TRUE(logLines(QStringLiteral("orphaned core detected")).isEmpty()) << logText().toStdString();
    quitClient();
    dropClient();
}

TEST_F(ClientFlowsEndToEnd, RestartAfterKillClearsTheProxyAndSweepsTheStrayCore) {
    // A first run signs in and quits, so the killed run starts signed in.
    startClient();
    signInWithDemo();
    ASSERT_NE(waitConnected(), nullptr);
    quitClient();
    dropClient();
    const int startsBefore = coreEvents("start");

    // The client in a process of its own: it connects, its tray switch puts the desktop
    // setting on, and then it is killed.
    QFile::remove(m_dirs->proxyJournal());
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startChildClient(child));
    QByteArray childLog;
    ASSERT_TRUE(waitOnChild(
        child, childLog, [&] { return !proxyCalls().filter(QStringLiteral("set ")).isEmpty(); }, 30000))
        << childLog.toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << childLog.toStdString();
    ASSERT_GT(coreEvents("start"), startsBefore);
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    childLog += child.readAll();
    const QList<qint64> strays = coresIn(m_dirs->appData());
    ASSERT_EQ(strays.size(), 1) << "the killed client's core outlives it";

    // The next start clears the proxy setting and ends the stray core before it connects.
    QFile::remove(m_dirs->proxyJournal());
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    EXPECT_EQ(proxyCalls().value(0), QStringLiteral("clear"));
    EXPECT_FALSE(logLines(QStringLiteral("orphaned core detected")).isEmpty()) << logText().toStdString();
    ASSERT_NE(waitConnected(), nullptr);
    const QList<qint64> now = coresIn(m_dirs->appData());
    ASSERT_EQ(now.size(), 1);
    EXPECT_NE(now[0], strays[0]);
    quitClient();
    dropClient();
    EXPECT_TRUE(coresIn(m_dirs->appData()).isEmpty());
    expectNoSecretsInFiles(childLog);
}

}  // namespace
}  // namespace functional
