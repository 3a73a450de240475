// Offline mode end to end: a signed-in run leaves its encrypted snapshot; the next start
// finds the panel unreachable, goes on offline and runs the core stand-in from the snapshot;
// attempts while the panel stays away keep that core; once the panel answers again, home is
// back online on the same core.
#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"
#include "services/offline_cache.h"
#include "support/home_end_to_end_fixture.h"
#include "support/panel_sign_in.h"

namespace {

class HomeOfflineEndToEndTest : public HomeEndToEndFixture {};

TEST_F(HomeOfflineEndToEndTest, CoreRunsFromTheSnapshotUntilThePanelIsBack) {
    auto& panel = startPanel(testbed::PanelFlavour::V2Board);
    ASSERT_TRUE(activateOn(panel));
    test_support::signInDemo();

    // An earlier run, online: its fetch leaves the snapshot behind; the client then exits.
    {
        Connection earlierConnection(m_core);
        HomePageState earlier(earlierConnection);
        earlierConnection.open();
        earlier.initState();
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return earlierConnection.connected() && earlierConnection.appliedFingerprint(); }, 20000))
            << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
        ASSERT_TRUE(
            test_support::waitUntil([] { return test_support::waitFor(OfflineCache::load()).has_value(); }, 10000));
    }
    test_support::waitFor(m_core.stop());
    ASSERT_TRUE(test_support::waitUntil([this] { return !test_support::waitFor(m_core.isRunning()); }));
    m_channel->starts = 0;
    m_channel->stops = 0;

    // This start: no panel, the user goes on offline.
    panel.setReachable(false);
    request::enterOfflineMode();
    const std::optional<OfflineSnapshot> snapshot = test_support::waitFor(OfflineCache::load());
    ASSERT_TRUE(snapshot);
    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    homeConnection.open();
    home.initState();
    ASSERT_TRUE(
        test_support::waitUntil([&] { return homeConnection.connected() && !home.offline()->reconnecting(); }, 20000))
        << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    EXPECT_TRUE(home.offline()->offlineMode());
    EXPECT_TRUE(homeConnection.hasPlan());
    EXPECT_EQ(home.connection().offlineCachedAt(), snapshot->cachedAt);
    EXPECT_EQ(home.connection().nodes().size(), snapshot->nodes.size());
    EXPECT_EQ(m_channel->starts, 1);
    const int port = m_core.inboundPort();
    EXPECT_TRUE(test_support::portAnswers(quint16(port)));
    EXPECT_TRUE(home.connection().hasReconnectTimer());

    // An attempt while the panel stays away: still offline, the core untouched.
    test_support::waitFor(home.connection().tryReconnect(false));
    EXPECT_TRUE(home.offline()->offlineMode());
    EXPECT_EQ(m_channel->stops, 0);
    EXPECT_TRUE(test_support::portAnswers(quint16(port)));

    // The panel answers again: back online with the same node set, so the same core runs on.
    panel.setReachable(true);
    panel.clearRequests();
    test_support::waitFor(home.connection().tryReconnect(false));
    EXPECT_FALSE(home.offline()->offlineMode());
    EXPECT_FALSE(request::isOfflineMode());
    EXPECT_FALSE(home.connection().hasReconnectTimer());
    EXPECT_FALSE(home.connection().offlineCachedAt().has_value());
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/getSubscribe")).size(), 1u);
    EXPECT_EQ(m_channel->starts, 1);
    EXPECT_EQ(m_channel->stops, 0);
    EXPECT_EQ(m_core.inboundPort(), port);
    EXPECT_TRUE(test_support::portAnswers(quint16(port)));
    EXPECT_TRUE(test_support::waitUntil([&] { return home.notices()->noticeCount() == 2; }));
}

}  // namespace
