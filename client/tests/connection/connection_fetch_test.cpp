// The connection's subscription fetch against the panel simulator on loopback, with a
// recording engine: what a reply does to the screen, the node list, the offline snapshot and
// the core; overlapping fetches; the refresh rule; the subscription URL's suffix.
#include "connection/connection.h"
#include "connection/singbox_subscription.h"
#include "panel/panel_shapes.h"
#include "screens/dash/home/home_page_state.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "services/preferences.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_service.h"
#include "shell/navigator.h"
#include "support/buy_sheets.h"
#include "support/fake_engine.h"
#include "support/manual_clock.h"
#include "support/off_loop_work.h"
#include "support/panel_fixture.h"
#include "support/standin_core.h"
#include "support/three_nodes.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::SubscriptionState;

using test_support::threeNodes;

// Drives a real Connection through fetchSubscribe() and reads the outcome in three places: the
// connection's getters, the calls the engine recorded, and the requests the panel logged. A case
// first signs in, then sets the simulated user's state or a fault and what m_engine.nodes hands
// out, and only then fetches. Tables take a fresh panel for each row, because request counts,
// preferences and the session would otherwise carry over. The client's clock moves only through
// m_clock.advance(), while loopback replies take real time, so the tests wait for conditions there
// and not for durations.
class ConnectionFetchTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The navigator is a process-wide singleton, so each test starts from the same route
        // whatever the one before it left there.
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        // The base teardown comes last, so that work queued by closing the sheets and changing the
        // route runs out in settle() before the panel fixture is taken down.
        test_support::closeAllSheets();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        PanelFixture::TearDown();
    }

    // Discovery on the panel, then a sign-in through the panel's own form; the credential is
    // stored as the panel gave it.
    testbed::PanelSimulator& signedInPanel(PanelFlavour flavour = PanelFlavour::V2Board,
                                           std::vector<std::pair<QString, QString>> settings = {}) {
        auto& panel = startPanel(flavour);
        // Only XBoard has to be named; a V2Board sign-in goes without a backend_type entry unless
        // the caller passed one.
        if (flavour == PanelFlavour::XBoard)
            settings.emplace_back(QStringLiteral("backend_type"), QStringLiteral("XBoard"));
        // Activation must come before the login, since request::apiClient() takes no panel and has
        // to be directed at this one first. These checks are EXPECT because gtest's ASSERT macros
        // return void, which a function returning a reference cannot do.
        EXPECT_TRUE(activateOn(panel, std::move(settings)));
        const QString path = QStringLiteral("passport/auth/login");
        const json body{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
        const auto reply = test_support::waitFor(request::apiClient()->post(path, body));
        const auto data = request::extractData(reply);
        EXPECT_TRUE(data && data->contains("auth_data"));
        test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));
        return panel;
    }

    // A case of a table on a panel of its own: what the case before left (the panel, the
    // session, the seams, the log) goes first.
    testbed::PanelSimulator& freshSignedInPanel(PanelFlavour flavour = PanelFlavour::V2Board,
                                                std::vector<std::pair<QString, QString>> settings = {}) {
        // A panel reference taken before this call must not be used after it: the panels are
        // dropped here, so each table row binds the reference this returns.
        resetAll();
        m_panels.clear();
        return signedInPanel(flavour, std::move(settings));
    }

    // The state's times are laid out from the manual clock's present, in epoch seconds, so that
    // the panel and the client agree on which plan has expired.
    void setState(testbed::PanelSimulator& panel, SubscriptionState state) {
        testbed::applySubscriptionState(panel.state(), panel.demoUser(), state, m_clock.now().toSecsSinceEpoch());
    }

    // The panel reads the real time: the client's clock starts there.
    ManualClock m_clock{QDateTime::currentDateTime()};
    SingboxService m_core;
    // No test hands this to a Connection, yet the connection's core calls land here. Tests steer
    // it through fields such as nodes and fetchFails and read back calls and fetchedUrls. It lives
    // across the rows of a table, so rows that count calls must clear the record themselves.
    FakeHomeEngine m_engine;
};

// A bad reply becomes an error on the screen only when there is nothing else to show. With a
// subscription already shown the old one stays and the error stays empty. The rows with nothing
// shown also prove that no core was started.
TEST_F(ConnectionFetchTest, RepliesThatAreNoSubscription) {
    const json notAMap = json{{"data", json::array({1, 2})}};
    const struct {
        const char* name;
        bool shownBefore;
        std::optional<PanelFault> fault;
        QString error;  // with nothing shown before
    } cases[] = {
        {"data not a map", false, PanelFault::withReply(PanelReply::php(200, notAMap)),
         i18n::tr(QStringLiteral("singbox.parse_failed"))},
        {"body not a map", false, PanelFault::withReply(PanelReply::php(200, json::array())),
         i18n::tr(QStringLiteral("singbox.parse_failed"))},
        {"panel error", false, PanelFault::withStatus(500, "订阅服务维护中"), QStringLiteral("订阅服务维护中")},
        {"data not a map, a subscription shown", true, PanelFault::withReply(PanelReply::php(200, notAMap)), {}},
        {"panel error, a subscription shown", true, PanelFault::withStatus(500, "订阅服务维护中"), {}},
    };
    for (const auto& c : cases) {
        auto& panel = freshSignedInPanel();
        m_engine.nodes = threeNodes();
        Connection conn(m_core);
        // This good fetch has to run before the fault is set, otherwise there would be no shown
        // subscription for the bad reply to threaten.
        if (c.shownBefore) {
            test_support::waitFor(conn.fetchSubscribe());
            ASSERT_TRUE(conn.hasSubscribe()) << c.name;
        }
        // A copy, since auto drops any reference, so the failing fetch cannot change it. It is
        // empty in the rows with nothing shown before and is dereferenced only where shownBefore
        // is set.
        const auto shown = conn.subscribe();
        panel.setFault(QStringLiteral("user/getSubscribe"), *c.fault);
        test_support::waitFor(conn.fetchSubscribe());
        // A first fetch is marked by loading and a later one by refreshSpinning, so both are
        // checked: the failure path must end whichever was on.
        EXPECT_FALSE(conn.loading()) << c.name;
        EXPECT_FALSE(conn.refreshSpinning()) << c.name;
        if (c.shownBefore) {
            EXPECT_FALSE(conn.hasError()) << c.name;
            ASSERT_TRUE(conn.hasSubscribe()) << c.name;
            EXPECT_EQ(conn.subscribe()->token, shown->token) << c.name;
        } else {
            EXPECT_EQ(conn.error(), c.error) << c.name;
            EXPECT_FALSE(conn.hasSubscribe()) << c.name;
            EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 0) << c.name;
        }
    }
}

// The snapshot and the core are decided separately. An expired or used-up plan still connects with
// its three nodes while its snapshot is cleared; only the user without a plan gets no core at all.
TEST_F(ConnectionFetchTest, SnapshotSavedOnlyForAPlanThatStillRuns) {
    const struct {
        SubscriptionState state;
        // The whole entry as the engine records it; in "save 3" the number is the count of nodes
        // saved.
        const char* cache;
        bool starts;
    } cases[] = {
        {SubscriptionState::active, "save 3", true},
        {SubscriptionState::noPlan, "clearCache", false},
        {SubscriptionState::expired, "clearCache", true},
        {SubscriptionState::usedUp, "clearCache", true},
    };
    for (const auto& c : cases) {
        const QString name = testbed::subscriptionStateName(c.state);
        auto& panel = freshSignedInPanel();
        setState(panel, c.state);
        // The engine outlives the row, and the sums below expect the calls of this row alone.
        m_engine.calls.clear();
        m_engine.nodes = threeNodes();
        Connection conn(m_core);
        test_support::waitFor(conn.fetchSubscribe());
        ManualClock::settle();
        EXPECT_TRUE(m_engine.calls.contains(QString::fromLatin1(c.cache)))
            << name.toStdString() << m_engine.calls.join(',').toStdString();
        // Together with the check above, a sum of 1 rules out both a second save and a save
        // followed by a clear. For the active plan it is 1 + 0, for the others 0 + 1.
        EXPECT_EQ(m_engine.count(QStringLiteral("save")) + m_engine.count(QStringLiteral("clearCache")), 1)
            << name.toStdString();
        EXPECT_EQ(m_engine.count(QStringLiteral("connect 3")), c.starts ? 1 : 0) << name.toStdString();
        EXPECT_EQ(conn.connected(), c.starts) << name.toStdString();
    }
}

// One connection goes through three fetches and the engine's counts add up over them: no connect
// after the empty list, one after the three nodes, and still one after the failed download.
TEST_F(ConnectionFetchTest, NodeTagsStoredAndAFailedNodeFetchKeepsTheNodes) {
    signedInPanel();
    // An empty list stores no tags and starts nothing.
    m_engine.nodes = NodeList{};
    Connection conn(m_core);
    test_support::waitFor(conn.fetchSubscribe());
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("cached_node_tags")));
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 0);

    m_engine.nodes = threeNodes();
    test_support::waitFor(conn.fetchSubscribe());
    EXPECT_EQ(Preferences::instance().getStringList(QStringLiteral("cached_node_tags")),
              SingboxConfigBuilder::nodeTags(threeNodes()));
    EXPECT_EQ(m_engine.count(QStringLiteral("connect 3")), 1);

    // The download fails: the known nodes are applied again, and the core keeps running.
    m_engine.fetchFails = true;
    test_support::waitFor(conn.fetchSubscribe());
    EXPECT_EQ(conn.nodes().size(), 3u);
    // The connect of the second fetch makes this 1. The same nodes give the same fingerprint, so
    // applying them again must neither connect nor reload; either would make it 2.
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")) + m_engine.count(QStringLiteral("reload")), 1);
    // The failure is told in the log only: the subscription itself was read, so the screen shows
    // no error.
    EXPECT_EQ(logLines(QStringLiteral("[Home] parse subscription nodes failed:")).size(), 1);
    EXPECT_TRUE(conn.hasSubscribe());
    EXPECT_FALSE(conn.hasError());
}

// Thousands of nodes make all three long: the tags kept for the saved selection, the
// fingerprint that decides between keeping, reloading and starting the core, and the copy of
// the list the engine keeps for the core it starts are made off the event loop.
TEST_F(ConnectionFetchTest, TheFetchedNodesTagsFingerprintAndEngineCopyAreMadeOffTheEventLoop) {
    signedInPanel();
    m_engine.nodes = threeNodes();
    Connection conn(m_core);
    // Created before the fetch so that it sees the fetch's work; the sign-in lies outside it.
    const test_support::OffLoopWork work;
    test_support::waitFor(conn.fetchSubscribe());
    EXPECT_EQ(work.offLoopRuns(Connection::kNodeTagsWork), 1);
    EXPECT_EQ(work.offLoopRuns(Connection::kFingerprintWork), 1);
    EXPECT_EQ(work.offLoopRuns(Connection::kNodeCopyWork), 1);
    // The counts would also pass if a result made off the loop were lost or wrong, so the stored
    // tags, the applied fingerprint and the started node count are compared with values computed
    // right here.
    EXPECT_EQ(Preferences::instance().getStringList(QStringLiteral("cached_node_tags")),
              SingboxConfigBuilder::nodeTags(threeNodes()));
    EXPECT_EQ(conn.appliedFingerprint(), Connection::fingerprintOf(threeNodes()));
    EXPECT_EQ(m_engine.count(QStringLiteral("connect 3")), 1);
}

// Two fetches overlap and the older reply arrives last: only the newer one is applied.
TEST_F(ConnectionFetchTest, OlderReplyArrivingLastIsDropped) {
    auto& panel = signedInPanel();
    m_engine.nodes = threeNodes();
    Connection conn(m_core);
    // u tells the two fetches apart: it is 1 when the older one is sent and 2 before the newer one
    // starts.
    panel.demoUser().u = 1;
    // times(1) spends the delay on the older request. The newer one is answered at once and so
    // overtakes it by up to 400 ms.
    panel.setFault(QStringLiteral("user/getSubscribe"), PanelFault::delay(400).times(1));
    bool olderDone = false;
    // This lambda is a coroutine, and its captures live in the closure object, not in the
    // coroutine's frame. It must therefore stay a named local for as long as the older fetch is
    // suspended.
    auto fetch = [&](bool* done) -> QCoro::Task<void> {
        co_await conn.fetchSubscribe();
        if (done) *done = true;
    };
    auto older = fetch(&olderDone);
    // The newer fetch may start only once the older request has reached the panel; otherwise the
    // single delay could fall on the wrong one.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return panel.requestsTo(QStringLiteral("user/getSubscribe")).size() == 1; }));
    panel.demoUser().u = 2;
    test_support::waitFor(fetch(nullptr));
    ASSERT_TRUE(conn.hasSubscribe());
    EXPECT_EQ(conn.subscribe()->u, 2);
    // Without waiting for the older fetch to end, the checks below would pass simply because its
    // reply had not come yet.
    ASSERT_TRUE(test_support::waitUntil([&] { return olderDone; }));
    EXPECT_EQ(conn.subscribe()->u, 2) << "the older reply arrived last and was not applied";
    EXPECT_EQ(m_engine.fetchedUrls.size(), 1) << "nor were its nodes fetched";
    EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 1);
    EXPECT_FALSE(conn.refreshSpinning());
}

// An order this client paid or watched being paid, or a gift card it redeemed, renews what
// home shows: the subscription is read again at once, not at the next five-minute refresh;
// before any sign-in nothing is read.
TEST_F(ConnectionFetchTest, APaidOrderOrARedeemedCardReadsTheSubscriptionAgain) {
    auto& panel = signedInPanel();
    m_engine.nodes = NodeList{};
    const auto fetches = [&] { return panel.requestsTo(QStringLiteral("user/getSubscribe")).size(); };
    {
        // This connection is never opened, and opening is what makes a report lead to a fetch. The
        // block destroys it, so the later reports are answered by conn alone.
        Connection idle(m_core);
        OrderEvents::instance().reportPaid(QStringLiteral("2026121700001"));
        ManualClock::settle();
        EXPECT_EQ(fetches(), 0u) << "no home opened it: no user to read for";
    }
    Connection conn(m_core);
    conn.open();
    // The request count rises when the panel is asked, before the client has applied the reply, so
    // the flag is needed to know the fetch is over. The first fetch shows as loading, the later
    // ones as refreshSpinning.
    ASSERT_TRUE(test_support::waitUntil([&] { return fetches() == 1 && !conn.loading(); }));
    OrderEvents::instance().reportPaid(QStringLiteral("2026121700002"));
    ASSERT_TRUE(test_support::waitUntil([&] { return fetches() == 2 && !conn.refreshSpinning(); }));
    ASSERT_TRUE(conn.subscribe().has_value());
    OrderEvents::instance().reportRedeemed();
    ASSERT_TRUE(test_support::waitUntil([&] { return fetches() == 3 && !conn.refreshSpinning(); }));
}

TEST_F(ConnectionFetchTest, UpdateCheckTwoSecondsAfterEveryFetchWhileTheScreenIsShown) {
    auto& panel = signedInPanel();
    m_engine.nodes = NodeList{};  // no nodes: the check runs all the same
    const QString token = panel.demoUser().subscribeToken;
    {
        Connection conn(m_core);
        test_support::waitFor(conn.fetchSubscribe());
        // 1999 ms is the last moment without a check; the one millisecond added below makes
        // exactly 2000 and fires it.
        m_clock.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(m_engine.count(QStringLiteral("update")), 0);
        m_clock.advance(std::chrono::milliseconds(1));
        // Comparing the filtered entries as a whole list checks the token handed to the check as
        // well as that there was just one.
        EXPECT_EQ(m_engine.calls.filter(QStringLiteral("update")), QStringList({"update " + token}));
        test_support::waitFor(conn.fetchSubscribe());
    }
    // The second fetch put its check two seconds ahead and the connection was destroyed before
    // that. Three seconds go past the due time, so a timer that outlived its connection would make
    // the count 2.
    m_clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(m_engine.count(QStringLiteral("update")), 1) << "the screen closed before its second check";
}

TEST_F(ConnectionFetchTest, RefreshFetchesOnlyFiveMinutesAfterTheLastFetchBegan) {
    auto& panel = signedInPanel();
    m_engine.nodes = NodeList{};
    Connection conn(m_core);
    HomePageState home(conn);
    auto fetches = [&] { return panel.requestsTo(QStringLiteral("user/getSubscribe")).size(); };
    home.refresh();  // nothing fetched yet: fetches
    ASSERT_TRUE(test_support::waitUntil([&] { return fetches() == 1 && !conn.loading(); }));
    // This makes 299 s, one short of the limit. The extra second below gives exactly 300, which
    // already fetches, so the limit itself counts as due.
    m_clock.advance(std::chrono::minutes(4) + std::chrono::seconds(59));
    home.refresh();
    // There is no condition to wait for when nothing should happen, so whatever refresh() may have
    // queued is run before the count is read.
    ManualClock::settle();
    EXPECT_EQ(fetches(), 1u) << "4:59 after the last fetch";
    m_clock.advance(std::chrono::seconds(1));
    home.refresh();
    ASSERT_TRUE(test_support::waitUntil([&] { return fetches() == 2; })) << "5:00 after the last fetch";
}

// The build's suffix starts a further query parameter. XBoard's subscription URL has no query,
// so the suffix opens one: appended verbatim the token would read "<token>&flag=" and the
// panel would refuse the download.
TEST_F(ConnectionFetchTest, SuffixJoinsTheSubscriptionUrl) {
    const struct {
        const char* name;
        PanelFlavour flavour;
        const char* suffix;
        // What must follow the token at the very end of the fetched URL; empty means the URL ends
        // with the token itself.
        QString urlTail;
    } cases[] = {
        {"XBoard, no query yet", PanelFlavour::XBoard, "&flag=", QStringLiteral("?flag=")},
        {"V2Board, token query", PanelFlavour::V2Board, "&flag=", QStringLiteral("&flag=")},
        {"no suffix", PanelFlavour::XBoard, "", QString()},
    };
    for (const auto& c : cases) {
        auto& panel = freshSignedInPanel(c.flavour, {{QStringLiteral("sub_suffix"), QString::fromLatin1(c.suffix)}});
        // Having no value differs from holding an empty NodeList: the empty list is an answer
        // without nodes, while no value lets the engine download from the panel.
        m_engine.nodes.reset();  // the real node fetch
        m_engine.fetchedUrls.clear();
        m_engine.calls.clear();
        Connection conn(m_core);
        test_support::waitFor(conn.fetchSubscribe());
        ASSERT_EQ(m_engine.fetchedUrls.size(), 1) << c.name;
        const QString token = panel.demoUser().subscribeToken;
        // The token is part of the compared ending, so a wrong separator fails: "<token>&flag="
        // does not end in "<token>?flag=".
        EXPECT_TRUE(m_engine.fetchedUrls[0].endsWith(token + c.urlTail))
            << c.name << ": " << m_engine.fetchedUrls[0].toStdString();
        // Nodes prove that the panel accepted the joined URL, which its text alone cannot show.
        EXPECT_FALSE(conn.nodes().empty()) << c.name;
        EXPECT_EQ(m_engine.count(QStringLiteral("connect")), 1) << c.name;
    }
    EXPECT_EQ(Connection::withSuffix(QStringLiteral("https://x.test/s/abc"), QStringLiteral("&flag=")),
              QStringLiteral("https://x.test/s/abc?flag="));
    // A suffix that brings its own question mark is appended unchanged; only a leading ampersand
    // is turned into one when the URL has no query.
    EXPECT_EQ(Connection::withSuffix(QStringLiteral("https://x.test/s/abc"), QStringLiteral("?flag=v2")),
              QStringLiteral("https://x.test/s/abc?flag=v2"));
}

TEST_F(ConnectionFetchTest, SubscriptionTokenNeverReachesTheLog) {
    auto& panel = signedInPanel();
    m_engine.nodes = threeNodes();
    Connection conn(m_core);
    test_support::waitFor(conn.fetchSubscribe());
    const QString token = panel.demoUser().subscribeToken;
    // The URL carries the token in its query and is written to the log on purpose. This way the
    // test covers the logger's own masking, not just that the fetch refrains from logging the URL.
    app_logger::appLogger().info(QStringLiteral("[Test] download of ") + conn.subscribe()->subscribeUrl);
    for (const auto& e : LogBuffer::instance().entries())
        EXPECT_FALSE(e.message.contains(token)) << e.message.toStdString();
}

// The simulator's subscription states read by the client in both panel layouts, down to what
// the card offers and what its buttons open.
TEST_F(ConnectionFetchTest, SubscriptionStatesOnTheCard) {
    using Card = HomeSubscribeCard;
    // Whether a button is shown and what it opens are separate columns because they can differ:
    // the free plan shows its renew button, but pressing it opens no buy sheet.
    const struct {
        SubscriptionState state;
        Card::CardState card;
        const char* badge;
        bool reset;
        bool renew;
        const char* renewLine;  // what the renew button opens, "" for nothing
        const char* resetLine;
    } cases[] = {
        {SubscriptionState::active, Card::PlanState, "home.active", false, false, "", ""},
        {SubscriptionState::noPlan, Card::NoPlanState, "", false, false, "", ""},
        {SubscriptionState::expired, Card::PlanState, "traffic.expired", false, false, "", ""},
        {SubscriptionState::usedUp, Card::PlanState, "home.active", true, false, "",
         "period=reset_price, price=500, reset only"},
        {SubscriptionState::resetDay, Card::PlanState, "home.active", false, false, "", ""},
        {SubscriptionState::cheap, Card::PlanState, "home.active", true, true, "period=year_price, price=2500",
         "period=reset_price, price=1, reset only"},
        {SubscriptionState::free, Card::PlanState, "home.active", false, true, "", ""},
    };
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard}) {
        for (const auto& c : cases) {
            const std::string name = testbed::flavourName(flavour).toStdString() + " " +
                                     testbed::subscriptionStateName(c.state).toStdString();
            auto& panel = freshSignedInPanel(flavour);
            setState(panel, c.state);
            m_engine.nodes = NodeList{};
            Connection conn(m_core);
            HomePageState home(conn);
            test_support::waitFor(conn.fetchSubscribe());
            Card& card = *home.subscribeCard();
            EXPECT_EQ(card.cardState(), c.card) << name;
            // A card without a plan has no badge to compare; its row leaves the key empty.
            if (c.card == Card::PlanState) {
                EXPECT_EQ(card.badgeText(), i18n::tr(QString::fromLatin1(c.badge))) << name;
            }
            EXPECT_EQ(card.resetShown(), c.reset) << name;
            EXPECT_EQ(card.renewShown(), c.renew) << name;
            // The reset line is expected on the reset day alone, so in the other six states it
            // must be empty.
            EXPECT_EQ(card.resetLine().isEmpty(), c.state != SubscriptionState::resetDay) << name;
            // Both actions are called even where their buttons are hidden, so a hidden offer must
            // also open nothing: the active plan expects an empty list.
            card.renew();
            card.resetTraffic();
            QStringList expected;
            // The dereference reads the first character, so "" adds no entry. The cheap plan
            // yields two, the renewal first and the reset second, in the order of the calls above.
            if (*c.renewLine) expected << QStringLiteral("plan=1, ") + QString::fromLatin1(c.renewLine);
            if (*c.resetLine) expected << QStringLiteral("plan=1, ") + QString::fromLatin1(c.resetLine);
            EXPECT_EQ(test_support::openBuySheets(), expected) << name;
            test_support::closeAllSheets();
        }
    }
}

// The card's offers go through the real buy sheet: the order is made, paid on the gateway, and
// the card's refresh shows what was bought (the sheet itself reports nothing back).
TEST_F(ConnectionFetchTest, ARenewalOrResetBoughtFromTheCardShowsAfterARefresh) {
    using Card = HomeSubscribeCard;
    struct Case {
        const char* name;
        SubscriptionState state;
        // The card action that opens the buy sheet, kept as a member pointer so that both rows run
        // through the same purchase.
        void (Card::*offer)();
        const char* period;
        // What the card must show after the refresh: at least a year of days for the renewal, or
        // no traffic used and no further reset offered.
        std::function<void(const Card&)> check;
    } cases[] = {
        {"renew", SubscriptionState::cheap, &Card::renew, "year_price",
         [](const Card& card) { EXPECT_GE(card.dayCount(), 365); }},
        {"reset", SubscriptionState::usedUp, &Card::resetTraffic, "reset_price",
         [](const Card& card) {
             EXPECT_EQ(card.percent(), 0);
             EXPECT_FALSE(card.resetShown());
         }},
    };
    for (const auto& c : cases) {
        auto& panel = freshSignedInPanel();
        setState(panel, c.state);
        m_engine.nodes = NodeList{};
        Connection conn(m_core);
        HomePageState home(conn);
        test_support::waitFor(conn.fetchSubscribe());
        Card& card = *home.subscribeCard();
        (card.*c.offer)();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        // qobject_cast gives null for a sheet of another kind, so the check below also proves that
        // it is the buy sheet that opened.
        auto* buy = qobject_cast<BuySheetState*>(sheet->state());
        ASSERT_NE(buy, nullptr) << c.name;
        test_support::waitFor(buy->submitOrderFlow());
        ASSERT_EQ(buy->step(), 1) << c.name;
        // The order is checked as the panel received it, so a sheet that showed one period and
        // ordered another would fail here.
        const auto saves = panel.requestsTo(QStringLiteral("user/order/save"));
        ASSERT_EQ(saves.size(), 1u) << c.name;
        EXPECT_EQ(saves[0].input(QStringLiteral("plan_id")), QStringLiteral("1")) << c.name;
        EXPECT_EQ(saves[0].input(QStringLiteral("period")), QString::fromLatin1(c.period)) << c.name;
        test_support::waitFor(buy->payment()->payFlow());
        // The payment page is open and the step watches the order; the user leaves it and
        // pays, so only the card's refresh can bring the purchase.
        EXPECT_TRUE(buy->payment()->watching()) << c.name;
        // Read before the sheet is dismissed; after that, buy and its payment step can no longer
        // be relied on.
        const QString tradeNo = buy->payment()->tradeNo();
        sheet->dismiss();
        ASSERT_TRUE(panel.state().markOrderPaid(tradeNo)) << c.name;

        // The clock has not moved since the first fetch, so the card's refresh is not held to the
        // five minutes that HomePageState::refresh() waits. The panel therefore sees two reads.
        card.refresh();
        ASSERT_TRUE(conn.refreshSpinning()) << c.name;
        ASSERT_TRUE(test_support::waitUntil([&] { return !conn.refreshSpinning(); })) << c.name;
        EXPECT_EQ(panel.requestsTo(QStringLiteral("user/getSubscribe")).size(), 2u) << c.name;
        c.check(card);
    }
}

TEST_F(ConnectionFetchTest, AlreadyPurchasedFetchesOnceWhileItChecks) {
    auto& panel = signedInPanel();
    setState(panel, SubscriptionState::noPlan);
    m_engine.nodes = NodeList{};
    Connection conn(m_core);
    HomePageState home(conn);
    test_support::waitFor(conn.fetchSubscribe());
    ASSERT_EQ(home.subscribeCard()->cardState(), HomeSubscribeCard::NoPlanState);
    setState(panel, SubscriptionState::active);
    // The delay keeps the first check open long enough for the second tap to fall inside it.
    panel.setFault(QStringLiteral("user/getSubscribe"), PanelFault::delay(200).times(1));
    home.subscribeCard()->alreadyPurchased();
    EXPECT_TRUE(home.checkingPurchase());
    home.subscribeCard()->alreadyPurchased();  // a second tap during the check
    ASSERT_TRUE(test_support::waitUntil([&] { return !home.checkingPurchase(); }));
    // One read from the first fetch and one from the check; a third would mean that the second tap
    // started its own.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/getSubscribe")).size(), 2u);
    EXPECT_EQ(home.subscribeCard()->cardState(), HomeSubscribeCard::PlanState);
}

}  // namespace
