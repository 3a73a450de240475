// The node card, the node selector sheet and the connect card's proxy switch over a
// connection, against a recording engine whose Clash API answers as scripted and a clock the
// test moves.
#include "screens/dash/home/home_node_card.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/node_selector_state.h"
#include "support/fake_clash_engine.h"

namespace {

// Drives the proxy switch, the node card and the node selector through one Connection per case or
// table row, which holds the state they share. A case builds a HomePageState over the connection,
// puts the connection in a given state with ConnectionProbe or launches one of its coroutines,
// then moves the manual clock and checks the card, the sheet rows or the calls the engine
// recorded. The selector reads members and latencies from the connection and writes its
// measurements back there, where the card reads them too. Coroutines that wait for a sheet or the
// clock are launched, not waited for, so the test can act while they run.
class HomeSelectorTest : public SelectorFixture {};

TEST_F(HomeSelectorTest, SystemProxySwitchRunsOneCallAtATimeAndFlipsBackOnFailure) {
    Connection conn(m_core);
    HomePageState home(conn);
    ConnectionProbe::startFrom(conn, true);
    // Keeps the first call in flight until the clock moves, so that the later taps overlap it.
    m_engine.proxyDelayMs = 100;
    // On, off, on while the first call runs: the system ends as the switch shows.
    home.switches()->systemProxyTapped();
    home.switches()->systemProxyTapped();
    ManualClock::settle();
    EXPECT_FALSE(conn.systemProxy()) << "the button shows the latest tap at once";
    m_clock.advance(1s);
    // The first tap started setProxy, and the second left the switch off, so one clearProxy
    // follows once the first call is over.
    EXPECT_EQ(m_engine.calls, QStringList({"setProxy", "clearProxy"}));
    EXPECT_EQ(m_engine.proxyMaxInFlight, 1);
    // From off, three taps ask for on, off and on. The first starts setProxy; when it ends, the
    // wanted state is already reached, so the middle tap causes no call and only one setProxy is
    // added.
    home.switches()->systemProxyTapped();
    home.switches()->systemProxyTapped();
    home.switches()->systemProxyTapped();
    m_clock.advance(1s);
    EXPECT_TRUE(conn.systemProxy());
    EXPECT_EQ(m_engine.calls, QStringList({"setProxy", "clearProxy", "setProxy"}));
    // A failing clear flips the switch back and says so in the log.
    m_engine.clearProxyFails = true;
    // The switch is on at this point, so this tap asks for the clear that fails, and the switch
    // returns to on.
    home.switches()->systemProxyTapped();
    m_clock.advance(1s);
    EXPECT_TRUE(conn.systemProxy());
    EXPECT_EQ(logLines(QStringLiteral("[Home] system proxy clear failed: ")).size(), 1);
    EXPECT_EQ(m_toasts.rowCount(), 0);
    // Without a core the button does nothing.
    ConnectionProbe::startFrom(conn, false);
    m_engine.calls.clear();
    home.switches()->systemProxyTapped();
    // The clock still moves, so that a call started late would show up in the list.
    m_clock.advance(1s);
    EXPECT_TRUE(m_engine.calls.isEmpty());
}

// ---- node card and node selector ----

TEST_F(HomeSelectorTest, NodeCardShowsTheOutboundThatCarriesTheTraffic) {
    const QString nodeLine = i18n::tr(QStringLiteral("home.node_line"));
    const QString failed = i18n::tr(QStringLiteral("home.connect_failed"));
    const QString reason = i18n::tr(QStringLiteral("singbox.binary_missing"));
    NodeRecord hk;
    hk.name = hk.hold("HK 01");
    hk.address = hk.hold("hk.tovra.test");
    hk.settings = TrojanSettings{};
    // An empty list in its place is what turns "not connected" into "no nodes", which can be
    // retried.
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
        // No value means the selector has not answered; an empty string means it answered without
        // naming a choice.
        std::optional<QString> selected;
        // Maps a group to the outbound it uses at the moment.
        QHash<QString, QString> nows;
        // The small line above the main text: the group's name when a group is resolved to a node,
        // otherwise a fixed caption or the failure title.
        QString label;
        QString main;
        // -1 stands for no latency to show.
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
        // A new connection for each row, so no selection or latency carries over from the row
        // before.
        Connection conn(m_core);
        HomePageState home(conn);
        ConnectionProbe::subscribe(conn, c.plan);
        ConnectionProbe::startFrom(conn, c.connected, c.nodes);
        // Spreads the one enum over three separate inputs: start running, failure reason, selector
        // polling. Idle sets none of them.
        ConnectionProbe::engine(conn, c.engine == Starting,
                                c.engine == Failed ? std::optional<QString>(reason) : std::nullopt,
                                c.engine == Polling);
        ConnectionProbe::selector(conn, c.members, c.selected, c.nows);
        // HK 01 has a latency in every row, also where it is selected but no core runs; the card
        // must still give -1 there.
        ConnectionProbe::latency(conn, QStringLiteral("HK 01"), 80);
        ConnectionProbe::latency(conn, QStringLiteral("JP 02"), 230);
        // A decoy: with the automatic group on JP 02 the card must show the node's 230, not the
        // group's own 999.
        ConnectionProbe::latency(conn, kAuto, 999);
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

// A selector polling that gives up leaves no dead card: it says the nodes could not be read,
// and its retry polls again.
TEST_F(HomeSelectorTest, NodeCardOffersToPollAgainWhenTheSelectorGaveUp) {
    Connection conn(m_core);
    HomePageState home(conn);
    ConnectionProbe::subscribe(conn);
    ConnectionProbe::startFrom(conn, true, threeNodes());
    m_engine.running = true;
    // Puts the first answer so far off that the polling ends without one; the zero set further
    // down lets the answers through.
    m_engine.groupAnswersFrom = 1000;
    HomeNodeCardState card;
    card.setHome(&home);
    // Here the connection's own polling runs out. The table row that merely has polling off and no
    // members reads as ready with the automatic choice, so the card has to tell the two apart.
    auto done = launch(conn.fetchSelectorInfo());
    // Just long enough to outlast the polling, as the finished coroutine confirms.
    m_clock.advance(31s);
    ASSERT_TRUE(*done);
    EXPECT_FALSE(card.ready()) << "a tap would open nothing";
    EXPECT_FALSE(card.fetching());
    EXPECT_TRUE(card.retryable());
    EXPECT_EQ(card.mainText(), i18n::tr(QStringLiteral("home.nodes_unreadable")));

    m_engine.groupAnswersFrom = 0;
    // Taken before the retry, so that the later comparison counts only new queries.
    const int asked = m_engine.groupInfoCalls;
    // The same tap serves a failed start and a failed polling. With a core already running it must
    // only poll.
    home.retryConnectTapped();
    EXPECT_TRUE(card.fetching()) << "the retry polls again";
    m_clock.advance(3s);
    EXPECT_GT(m_engine.groupInfoCalls, asked);
    EXPECT_EQ(conn.selectorMembers(), m_engine.members);
    EXPECT_TRUE(card.ready());
    EXPECT_FALSE(card.retryable());
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 0) << "the running core is not started again";
    // Nothing is checked after this; timed work left by the retry can run out while the
    // connection, home and card still exist.
    m_clock.advance(10s);
}

TEST_F(HomeSelectorTest, NodeSelectorListsTheMembersAndSwitchesToTheTappedOne) {
    Connection conn(m_core);
    HomePageState home(conn);
    ConnectionProbe::startFrom(conn, true);
    // Waiting is possible only because the call returns at once without members; with a sheet open
    // it would last until the sheet closes.
    test_support::waitFor(home.selector()->showNodeSelector());
    EXPECT_EQ(topSheet(), nullptr) << "no members yet: no sheet";

    // Two groups and a node: one group resolves to the node, the other names itself, which covers
    // both forms of the second line.
    ConnectionProbe::selector(conn, {kAuto, kHongKong, QStringLiteral("HK 01")}, QStringLiteral("HK 01"),
                              {{kHongKong, QStringLiteral("HK 01")}, {kAuto, kAuto}});
    ConnectionProbe::latency(conn, QStringLiteral("HK 01"), 80);
    auto done = launch(home.selector()->showNodeSelector());
    ManualClock::settle();
    Sheet* sheet = topSheet();
    ASSERT_NE(sheet, nullptr);
    // The cast gives null if the top sheet carries another kind of state, so it also checks that
    // the right sheet opened.
    auto* rows = qobject_cast<NodeSelectorState*>(sheet->state());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->count(), 3) << "the badge counts the groups too";
    EXPECT_EQ(rows->data(rows->index(2), NodeSelectorState::ChosenRole).toBool(), true);
    EXPECT_EQ(rows->data(rows->index(2), NodeSelectorState::LatencyRole).toInt(), 80);
    EXPECT_EQ(rows->data(rows->index(1), NodeSelectorState::GroupNowRole).toString(), QStringLiteral("HK 01"));
    EXPECT_EQ(rows->data(rows->index(0), NodeSelectorState::GroupNowRole).toString(), QString())
        << "a group naming itself shows no second line";
    EXPECT_EQ(rows->data(rows->index(2), NodeSelectorState::GroupNowRole).toString(), QString());
    // The close result carries the chosen member's name. The sheet and its rows are not touched
    // after this.
    sheet->close(kHongKong);
    ASSERT_TRUE(test_support::waitUntil([&] { return *done; }));
    // The choice must arrive in three places: the engine, the connection's selection and the saved
    // setting.
    EXPECT_EQ(m_engine.switches, QStringList({kHongKong}));
    EXPECT_EQ(conn.selectedNode(), kHongKong);
    EXPECT_EQ(saved(), kHongKong);
}

TEST_F(HomeSelectorTest, SpeedTestWritesBackUntilTheSheetCloses) {
    Connection conn(m_core);
    HomePageState home(conn);
    ConnectionProbe::startFrom(conn, true);
    ConnectionProbe::selector(conn, {kAuto, QStringLiteral("HK 01"), QStringLiteral("JP 02")}, kAuto);
    m_engine.delays = {{kAuto, 90}, {QStringLiteral("HK 01"), 80}, {QStringLiteral("JP 02"), 230}};
    m_engine.nows = {{kAuto, QStringLiteral("HK 01")}};
    {
        NodeSelectorState sheet(&conn);
        // The delay holds the probes open long enough to see testing() true before the clock
        // moves.
        m_engine.measureDelayMs = 10;
        auto done = launch(sheet.testAll());
        EXPECT_TRUE(sheet.testing());
        // The three probes run side by side, so 10 ms is enough for all of them; one after another
        // they would need 30.
        m_clock.advance(10ms);
        EXPECT_TRUE(*done);
        EXPECT_FALSE(sheet.testing());
        EXPECT_EQ(conn.latencyOf(QStringLiteral("JP 02")), 230);
        EXPECT_EQ(sheet.latencyOf(QStringLiteral("HK 01")), 80);
        // The test run also refreshes which node the group uses, and the sheet reports the same
        // value as the connection.
        EXPECT_EQ(conn.groupNowOf(kAuto), QStringLiteral("HK 01"));
        EXPECT_EQ(sheet.groupNowOf(kAuto), QStringLiteral("HK 01"));
    }
    {
        // Closed while the probes run: what came before stays, the rest is dropped.
        NodeSelectorState sheet(&conn);
        // Every value differs from the first round, so a late write would show: JP 02 would go
        // from 230 to 240.
        m_engine.delays = {{kAuto, 95}, {QStringLiteral("HK 01"), 85}, {QStringLiteral("JP 02"), 240}};
        m_engine.nows = {{kAuto, QStringLiteral("JP 02")}};
        m_engine.measureDelayMs = 100;
        auto done = launch(sheet.testAll());
        ManualClock::settle();
        // Closes before the clock moves, so none of the 100 ms probes has answered yet.
        sheet.close();
        m_clock.advance(1s);
        // Closing the sheet drops the results but must not leave the coroutine hanging.
        EXPECT_TRUE(*done);
        EXPECT_EQ(conn.latencyOf(QStringLiteral("JP 02")), 230) << "arrived after the close";
        EXPECT_EQ(conn.groupNowOf(kAuto), QStringLiteral("HK 01"));
    }
}

TEST_F(HomeSelectorTest, ManyMembersAreProbedWithABoundedNumberInFlight) {
    Connection conn(m_core);
    HomePageState home(conn);
    ConnectionProbe::startFrom(conn, true);
    QStringList members;
    for (int i = 0; i < 200; ++i) {
        members << QStringLiteral("node %1").arg(i);
        // Each node gets its own delay, from 10 for node 0 to 209 for node 199, so a result stored
        // under the wrong name would be caught.
        m_engine.delays.insert(members.last(), 10 + i);
    }
    ConnectionProbe::selector(conn, members, members.first());
    m_engine.measureDelayMs = 50;
    NodeSelectorState sheet(&conn);
    auto done = launch(sheet.testAll());
    // Even one probe at a time would fit, as 200 times 50 ms is 10 s, so finishing in time says
    // nothing about the bound; the in-flight count does.
    m_clock.advance(10s);
    ASSERT_TRUE(*done);
    // Equality checks both sides: the limit is never passed, and it is actually reached.
    EXPECT_EQ(m_engine.maxInFlight, connection_probes::kMaxInFlight);
    EXPECT_EQ(m_engine.measured.size(), 200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(conn.latencyOf(members[i]), 10 + i);
}

}  // namespace
