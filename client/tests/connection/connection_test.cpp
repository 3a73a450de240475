// The connection without a panel or a window: the node application's decision (keep, reload,
// connect or nothing) with the engine calls it makes, a failed start and a lost core, the
// check at the opening, the engine's news, and the close of a sign-out.
#include "connection/connection.h"
#include "connection/singbox_subscription.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/request.h"
#include "support/connection_fixture.h"
#include "support/connection_probe.h"
#include "support/manual_clock.h"
#include "support/standin_core.h"
#include "support/three_nodes.h"
#include "support/wait.h"
#include <nlohmann/json.hpp>

namespace {

NodeList nodesOf(const QString& links) { return SingboxSubscription::parseNodesFromSubscriptionText(links); }

const QString kLinks = test_support::threeLinks();

SubscribeData withPlan(bool plan = true) {
    SubscribeData s;
    if (plan) s.planId = 1;
    s.token = QStringLiteral("0123456789abcdef0123456789abcdef");
    return s;
}

class ConnectionTest : public ConnectionFixture {};

// The fingerprint covers every field that reaches a node's outbound, so a credential or
// transport changed on the panel reaches the running core; names and order do not count.
TEST_F(ConnectionTest, FingerprintCoversWhatReachesTheOutbound) {
    const QString vless = QStringLiteral(
        "vless://"
        "5f0c2a5e-8d51-4b8e-9e51-3c0f4a6a7b10@hk2.tovra.test:443?type=tcp&security=tls&sni=www.tovra.test#HK%2002");
    const QString vmessJson = QStringLiteral(
        R"({"v":"2","ps":"JP 01","add":"jp1.tovra.test","port":"443","id":"3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15","aid":"0","net":"ws","type":"none","host":"cdn.tovra.test","path":"/ray","tls":"tls","sni":"cdn.tovra.test"})");
    const QString vmess = QStringLiteral("vmess://") + QString::fromLatin1(vmessJson.toUtf8().toBase64());
    const QString trojan = QStringLiteral("trojan://secret-1@sg3.tovra.test:443?sni=sg3.tovra.test#SG%2003");
    const auto fp = [](QStringList links) { return Connection::fingerprintOf(nodesOf(links.join('\n'))); };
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
    EXPECT_EQ(Connection::fingerprintOf({}), QString());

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
    EXPECT_EQ(Connection::fingerprintOf({*reread}), Connection::fingerprintOf({fromLink}));
    EXPECT_TRUE(Connection::fingerprintOf({fromLink}).startsWith(QStringLiteral("sg3.tovra.test:443:trojan:")));
}

TEST_F(ConnectionTest, NodeApplicationKeepsReloadsConnectsOrDoesNothing) {
    const NodeList nodes = nodesOf(kLinks);
    ASSERT_EQ(nodes.size(), 3u);
    const QString same = Connection::fingerprintOf(nodes);
    const NodeList renamed = nodesOf(QString(kLinks).replace(QStringLiteral("HK%2001"), QStringLiteral("Hong%20Kong")));
    const NodeList older = nodesOf(kLinks.section(QLatin1Char('\n'), 0, 1));
    const QString changed = Connection::fingerprintOf(older);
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
        Connection conn(m_core);
        ConnectionProbe::set(conn, c.connected, c.applied, older);
        m_engine.calls.clear();
        m_engine.running = c.running == Running::yes;
        m_engine.isRunningFails = c.running == Running::fails;
        test_support::waitFor(conn.applyNodes(c.list, withPlan(c.plan)));
        EXPECT_EQ(m_engine.calls, c.calls) << c.name;
        EXPECT_EQ(conn.connected(), c.connectedAfter) << c.name;
        EXPECT_EQ(conn.appliedFingerprint(),
                  c.fingerprintIsNew ? std::optional<QString>(Connection::fingerprintOf(c.list)) : c.applied)
            << c.name;
        EXPECT_EQ(conn.nodes().size(), c.nodesAfter) << c.name;
    }
}

TEST_F(ConnectionTest, AfterAStartTheProxyFollowsAndTheRuleSetsRefreshFiveSecondsLater) {
    const NodeList nodes = nodesOf(kLinks);
    // An engine whose inbound is not the product's first port: the refresh names the engine's.
    SingboxService::Options ports;
    ports.inboundPortBase = 12453;
    SingboxService core(ports);
    core.setTunMode(true);
    {
        Connection conn(core);
        ConnectionProbe::proxyOn(conn, true);
        test_support::waitFor(conn.applyNodes(nodes, withPlan()));
        EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=1", "setProxy"}));
        m_clock.advance(std::chrono::milliseconds(4999));
        EXPECT_EQ(m_engine.count(QStringLiteral("rulesets")), 0);
        m_clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(m_engine.calls.last(), QStringLiteral("rulesets 12453"));
    }
    // A failed start changes nothing but the node list, and the next one tries again.
    m_engine.calls.clear();
    m_engine.connectFails = true;
    auto conn = std::make_unique<Connection>(core);
    test_support::waitFor(conn->applyNodes(nodes, withPlan()));
    EXPECT_FALSE(conn->connected());
    EXPECT_FALSE(conn->appliedFingerprint().has_value());
    EXPECT_EQ(conn->nodes().size(), 3u);
    EXPECT_EQ(logLines(QStringLiteral("[Home] load core config failed: ")).size(), 1);
    m_engine.connectFails = false;
    test_support::waitFor(conn->applyNodes(nodes, withPlan()));
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 2);
    EXPECT_TRUE(conn->connected());
    // The screen closed before the delay ran out: no refresh.
    conn.reset();
    m_clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(m_engine.count(QStringLiteral("rulesets")), 0);
}

// A start that fails leaves the card saying why, in the engine's words, with a retry that
// starts again; "preparing" shows only while a start runs.
TEST_F(ConnectionTest, AFailedStartIsToldWithItsReasonAndTheRetryStartsAgain) {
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
        Connection conn(m_core);
        ConnectionProbe::subscribe(conn);
        if (c.reload) ConnectionProbe::set(conn, true, QStringLiteral("older"));
        m_engine.calls.clear();
        m_engine.running = c.coreSurvives;
        m_engine.connectFails = m_engine.reloadFails = true;
        m_engine.refusal = c.refusal;
        m_engine.holdStarts = true;
        // Named: a coroutine lambda's captures live in the lambda object, which must outlive it.
        auto apply = [&]() -> QCoro::Task<void> { co_await conn.applyNodes(nodes, withPlan()); };
        auto applying = apply();
        // The node list's fingerprint is made off the loop before the start.
        EXPECT_TRUE(test_support::waitUntil([&] { return conn.starting(); }));
        EXPECT_FALSE(conn.canRetryConnect()) << "no retry while the start runs";
        m_engine.holdStarts = false;
        test_support::waitFor(std::move(applying));
        EXPECT_FALSE(conn.starting());
        EXPECT_EQ(conn.engineFailure(), c.shown);
        EXPECT_EQ(conn.canRetryConnect(), c.shown.has_value());
        EXPECT_EQ(conn.connected(), c.coreSurvives);
        EXPECT_EQ(logLines(QStringLiteral("[Home] load core config failed: ")).size(), 1);
        if (!c.shown) continue;

        // The cause is gone: the retry starts the core with the nodes it has.
        m_engine.connectFails = m_engine.reloadFails = false;
        test_support::waitFor(conn.retryConnect());
        EXPECT_TRUE(conn.connected());
        EXPECT_FALSE(conn.hasEngineFailure());
        EXPECT_FALSE(conn.canRetryConnect());
        EXPECT_EQ(m_engine.count(QStringLiteral("connect")) + m_engine.count(QStringLiteral("reload")), 2);
    }
    m_engine.refusal.reset();
}

// The engine lost the core that ran: the screen says not connected (the hero too, with
// enhanced mode still wanted), why, and offers the retry; the switches act no more, and the
// retry starts a core again.
TEST_F(ConnectionTest, ALostCoreLeavesTheScreenNotConnectedWithItsReasonAndARetry) {
    const NodeList nodes = nodesOf(kLinks);
    Connection conn(m_core);
    ConnectionProbe::subscribe(conn);
    ConnectionProbe::set(conn, true, Connection::fingerprintOf(nodes), nodes);
    ConnectionProbe::proxyOn(conn, true);
    m_core.setTunMode(true);
    ASSERT_TRUE(conn.connectedNow());
    const QString reason = i18n::tr(QStringLiteral("singbox.core_exited_code"), {QStringLiteral("137")});
    m_engine.calls.clear();

    emit m_core.coreLost(reason);
    EXPECT_FALSE(conn.connected());
    EXPECT_FALSE(conn.systemProxy());
    EXPECT_FALSE(conn.connectedNow());
    EXPECT_FALSE(conn.tunEnabled()) << "the switch shows what runs";
    EXPECT_TRUE(m_core.tunEnabled()) << "enhanced mode stays wanted for the next core";
    EXPECT_EQ(conn.engineFailure(), reason);
    EXPECT_TRUE(conn.canRetryConnect());
    // The switches (the card's and the tray's) find no core to act on.
    test_support::waitFor(conn.toggleTunMode());
    test_support::waitFor(conn.toggleHttpProxy());
    ManualClock::settle();
    EXPECT_TRUE(m_engine.calls.isEmpty()) << m_engine.calls.join('|').toStdString();

    const NodeList* held = &conn.nodes();
    test_support::waitFor(conn.retryConnect());
    EXPECT_EQ(&conn.nodes(), held) << "the retry starts the list held, not a copy of it";
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 1);
    EXPECT_TRUE(m_engine.calls.contains(QStringLiteral("connect 3 tun=1"))) << m_engine.calls.join('|').toStdString();
    EXPECT_TRUE(conn.connected());
    EXPECT_FALSE(conn.hasEngineFailure());
}

// The engine refuses the proxy over a core that is not up: when the core has ended without
// news of it, the switch goes back and the screen follows the core; when it still runs, only
// the switch goes back.
TEST_F(ConnectionTest, ARefusedProxySwitchFollowsTheCore) {
    const NodeList nodes = nodesOf(kLinks);
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "the core runs" : "the core has ended");
        Connection conn(m_core);
        ConnectionProbe::subscribe(conn);
        ConnectionProbe::set(conn, true, Connection::fingerprintOf(nodes), nodes);
        m_engine.running = runs;
        m_engine.setProxyFails = true;
        m_engine.calls.clear();
        test_support::waitFor(conn.toggleHttpProxy());
        EXPECT_EQ(m_engine.calls, QStringList({"setProxy", "isRunning"}));
        EXPECT_FALSE(conn.systemProxy());
        EXPECT_EQ(conn.connected(), runs);
        EXPECT_EQ(conn.hasEngineFailure(), !runs);
        EXPECT_EQ(conn.canRetryConnect(), !runs);
        if (!runs) {
            EXPECT_EQ(conn.engineFailure(), i18n::tr(QStringLiteral("singbox.core_exited")));
        }
    }
    m_engine.setProxyFails = false;
}

// Two applications at once: the second waits for the first, then decides on what the first
// left, so one core is started, not two on fresh ports.
TEST_F(ConnectionTest, OverlappingApplicationsStartOneCore) {
    const NodeList nodes = nodesOf(kLinks);
    Connection conn(m_core);
    m_engine.holdStarts = true;
    bool firstDone = false, secondDone = false;
    // Named: a coroutine lambda's captures live in the lambda object, which must outlive it.
    auto apply = [&](bool& done) -> QCoro::Task<void> {
        co_await conn.applyNodes(nodes, withPlan());
        done = true;
    };
    auto first = apply(firstDone);
    auto second = apply(secondDone);
    ASSERT_TRUE(test_support::waitUntil([&] { return !m_engine.calls.isEmpty(); }));
    ManualClock::settle();
    EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=0"}));
    m_engine.holdStarts = false;
    ASSERT_TRUE(test_support::waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=0"}));
    EXPECT_TRUE(conn.connected());
}

// At a sign-in a core that runs was started for no session of it (the last account's, or one
// a crash left): it is stopped, not taken over, and the proxy is cleared either way.
TEST_F(ConnectionTest, TheOpeningStopsAStrayCoreAndClearsTheProxy) {
    const struct {
        const char* name;
        bool running;
        bool fails;
        QStringList calls;
        int errorLines;
    } cases[] = {
        {"running", true, false, {"isRunning", "clearProxy", "stop"}, 0},
        {"not running", false, false, {"isRunning", "clearProxy"}, 0},
        {"the question fails", false, true, {"isRunning"}, 1},
    };
    for (const auto& c : cases) {
        LogBuffer::instance().clear();
        m_engine.calls.clear();
        m_engine.running = c.running;
        m_engine.isRunningFails = c.fails;
        Connection conn(m_core);
        test_support::waitFor(conn.syncConnectionStatus());
        EXPECT_EQ(m_engine.calls, c.calls) << c.name;
        EXPECT_FALSE(conn.connected()) << c.name;
        EXPECT_FALSE(m_engine.running) << c.name;
        EXPECT_EQ(logLines(QStringLiteral("[Home] sync sing-box status failed: ")).size(), c.errorLines) << c.name;
    }
    m_engine.isRunningFails = false;
    m_engine.clearProxyFails = true;
    m_engine.running = true;
    Connection conn(m_core);
    test_support::waitFor(conn.syncConnectionStatus());  // a failing clear is ignored
    EXPECT_EQ(m_engine.calls.last(), QStringLiteral("stop"));
    m_engine.clearProxyFails = false;

    // The opening runs it before the fetch, so the fetch's start never runs beside the stray.
    m_engine.calls.clear();
    m_engine.running = true;
    conn.open();
    ManualClock::settle();
    ASSERT_GE(m_engine.calls.size(), 3);
    EXPECT_EQ(m_engine.calls.mid(0, 3), QStringList({"isRunning", "clearProxy", "stop"}));
}

// The engine's news reaches the connection while a session has it open: a restart the settings
// asked for brings it back to connected, a lost core is told. Closed, or gone, nothing of it
// changes the state.
TEST_F(ConnectionTest, EngineNewsReachTheConnectionWhileItIsOpen) {
    Preferences::instance().setString(QStringLiteral("selected_node"), QStringLiteral("JP 02"));
    {
        Connection conn(m_core);
        emit m_core.coreRestarted();
        EXPECT_FALSE(conn.connected()) << "no session, no core of its own";
        conn.open();
        EXPECT_EQ(conn.selectedNode(), QStringLiteral("JP 02")) << "the saved choice shows until the core answers";
        emit m_core.coreRestarted();
        EXPECT_TRUE(conn.connected());
        conn.close();
        emit m_core.coreRestarted();
        emit m_core.coreLost(QStringLiteral("gone"));
        EXPECT_EQ(conn.phase(), Connection::Phase::idle);
        EXPECT_FALSE(conn.hasEngineFailure());
        ManualClock::settle();
    }
    // Gone: the news reaches nothing (and nothing dangling).
    emit m_core.coreRestarted();
    emit m_core.coreLost(QStringLiteral("gone"));
    ManualClock::settle();
}

// The sign-out closes the connection: every area goes back to nothing at once, and a start
// that was on its way for the account is stopped when it comes back instead of being shown.
TEST_F(ConnectionTest, ClosingEndsEveryAreaAndStopsAStartStillOnItsWay) {
    const NodeList nodes = nodesOf(kLinks);
    Connection conn(m_core);
    ConnectionProbe::subscribe(conn);
    ConnectionProbe::startFrom(conn, true, nodes);
    ConnectionProbe::proxyOn(conn, true);
    ConnectionProbe::tunOn(conn, true);
    ConnectionProbe::selector(conn, {QStringLiteral("HK 01")}, QStringLiteral("HK 01"));
    ConnectionProbe::latency(conn, QStringLiteral("HK 01"), 80);
    m_core.setTunMode(true);
    ASSERT_TRUE(conn.tunEnabled());
    int phaseSignals = 0;
    QObject::connect(&conn, &Connection::phaseChanged, &conn, [&] { ++phaseSignals; });
    conn.close();
    EXPECT_GE(phaseSignals, 1);
    EXPECT_FALSE(conn.isOpen());
    EXPECT_EQ(conn.phase(), Connection::Phase::idle);
    EXPECT_FALSE(conn.hasSubscribe());
    EXPECT_TRUE(conn.nodes().empty());
    EXPECT_FALSE(conn.appliedFingerprint());
    EXPECT_TRUE(conn.selectorMembers().isEmpty());
    EXPECT_FALSE(conn.hasSelectedNode());
    EXPECT_EQ(conn.latencyOf(QStringLiteral("HK 01")), -1);
    EXPECT_FALSE(conn.systemProxy());
    EXPECT_FALSE(conn.tunEnabled());
    EXPECT_FALSE(m_core.tunEnabled()) << "the next account starts without enhanced mode";
    EXPECT_FALSE(conn.connectedNow());

    // A start under way when the session ends: its core runs for nobody, so it is stopped.
    Connection other(m_core);
    m_engine.calls.clear();
    m_engine.holdStarts = true;
    auto apply = [&]() -> QCoro::Task<void> { co_await other.applyNodes(nodes, withPlan()); };
    auto applying = apply();
    ASSERT_TRUE(test_support::waitUntil([&] { return other.starting(); }));
    other.close();
    m_engine.holdStarts = false;
    test_support::waitFor(std::move(applying));
    EXPECT_EQ(m_engine.calls, QStringList({"connect 3 tun=0", "stop"}));
    EXPECT_FALSE(m_engine.running);
    EXPECT_FALSE(other.connected());
    EXPECT_TRUE(other.nodes().empty());
    m_clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(m_engine.count(QStringLiteral("rulesets")), 0) << "nothing of the start is scheduled";
}

TEST_F(ConnectionTest, TrafficIsRoutedOnlyWhileTheCoreRuns) {
    Connection conn(m_core);
    ConnectionProbe::tunOn(conn, true);
    EXPECT_FALSE(conn.tunEnabled()) << "a TUN core, but not running";
    EXPECT_FALSE(conn.connectedNow()) << "enhanced mode wanted, but no core to route into";
    ConnectionProbe::set(conn, true, std::nullopt);
    EXPECT_TRUE(conn.tunEnabled());
    EXPECT_TRUE(conn.connectedNow()) << "enhanced mode alone routes traffic into the core";
    ConnectionProbe::tunOn(conn, false);
    EXPECT_FALSE(conn.connectedNow());
}

}  // namespace
