// The home state over a connection, without a panel: the layouts, the carousel held while
// the window is hidden and the dashboard's tabs.
#include "connection/connection.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "services/singbox/singbox_service.h"
#include "support/connection_fixture.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace {

// Drives the home page state over a Connection built on the fixture's core, with no panel to
// answer. Two tests call the state's setters and read the result at once. The tab test puts a
// dashboard state on top and replays a tour of taps, where the manual clock decides whether coming
// home fetches again. A new fixture object is built for each test, so the connection starts fresh.
class HomeStateTest : public ConnectionFixture {
protected:
    Connection m_connection{m_core};
};

TEST_F(HomeStateTest, TheHiddenWindowHoldsTheCarousel) {
    HomePageState home(m_connection);
    home.setWindowVisible(false);
    EXPECT_TRUE(home.notices()->carouselPaused());
    home.setWindowVisible(true);
    EXPECT_FALSE(home.notices()->carouselPaused());
}

TEST_F(HomeStateTest, LayoutAndScaleFollowTheSize) {
    // The rows sit on the limits: a square 600x600 is still portrait, and 1000x600 is a tablet
    // where 1000x599 is a phone. The scales fit the shorter side over 400, capped at 1.15: 440
    // gives 1.1, while 500 would give 1.25 and is cut.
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
    HomePageState home(m_connection);
    for (const auto& c : cases) {
        home.setViewWidth(c.width);
        home.setViewHeight(c.height);
        EXPECT_EQ(home.layout(), c.layout) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(home.layoutScale(), c.scale) << c.width << "x" << c.height;
    }
}

TEST_F(HomeStateTest, DashboardTabs) {
    HomePageState home(m_connection);
    m_connection.open();  // the sign-in: the first fetch begins now (it fails: no panel)
    home.initState();
    DashboardScreenState dash;
    dash.setHome(&home);
    int settingsReloads = 0;
    QObject::connect(&dash, &DashboardScreenState::settingsSelected, [&] { ++settingsReloads; });
    // The first fetch must have left its time before the steps start, or a later step could take
    // it for a new fetch.
    ASSERT_TRUE(test_support::waitUntil([&] { return m_connection.lastFetchAt().has_value(); }));

    const struct {
        const char* name;
        int tap;  // -1: the home screen's buy action
        // The rows share one pair of states and build on each other: 4 minutes and later 1 more
        // make the 5 at which home fetches again.
        int advanceMinutes;
        int tab;
        bool paused;
        // A running total since the start, not the count for this row.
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
        const auto before = m_connection.lastFetchAt();
        m_clock.advance(std::chrono::minutes(s.advanceMinutes));
        if (s.tap < 0) emit home.buyRequested();
        else dash.selectTab(s.tap);
        EXPECT_EQ(dash.tabIndex(), s.tab) << s.name;
        EXPECT_EQ(home.notices()->carouselPaused(), s.paused) << s.name;
        EXPECT_EQ(settingsReloads, s.reloads) << s.name;
        EXPECT_EQ(m_connection.lastFetchAt() != before, s.refetched) << s.name;
        // Settling comes after the checks, so they see what the tap did synchronously.
        ManualClock::settle();
    }
}

}  // namespace
