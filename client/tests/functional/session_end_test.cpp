// The session ends on the panel while the real client runs connected, with the orders page
// open over the dashboard, in each panel family: the refreshes that find it take the window
// to the login screen once, the desktop proxy cleared and the core stopped, with nothing
// left retrying; the next sign-in connects again.
#include "functional/client_fixture.h"

#include "screens/auth/login.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/settings/orders/orders_page.h"
#include "screens/dash/settings/settings_page.h"
#include "services/i18n.h"
#include "services/request.h"
#include "support/wait.h"

namespace functional {
namespace {

class ClientSessionEndEndToEnd : public ClientFixture, public ::testing::WithParamInterface<testbed::PanelFlavour> {
protected:
    testbed::PanelFlavour flavour() const override { return GetParam(); }

    size_t userCalls() const {
        size_t n = 0;
        for (const auto& r : m_panel->requests()) n += r.path.contains(QStringLiteral("/user/")) ? 1 : 0;
        return n;
    }
};

INSTANTIATE_TEST_SUITE_P(Flavours, ClientSessionEndEndToEnd,
                         ::testing::Values(testbed::PanelFlavour::V2Board, testbed::PanelFlavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

TEST_P(ClientSessionEndEndToEnd, ConnectedWithTheOrdersPageOpenTheLoginScreenOnce) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    turnSystemProxyOn();
    const int stopsBefore = coreEvents("stop");

    auto* dashboard = waitFind<DashboardScreenState>();
    ASSERT_NE(dashboard, nullptr);
    dashboard->selectTab(2);
    auto* settings = waitFind<SettingsPageState>();
    ASSERT_NE(settings, nullptr);
    settings->openOrders();
    ASSERT_TRUE(waitForRoute(Route::Orders));
    QPointer<OrdersPageState> orders = waitFind<OrdersPageState>();
    ASSERT_NE(orders, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !orders->loading(); }));
    clearToasts();

    // Signed out on the web; the user pulls the orders list, the home card refreshes.
    m_panel->demoUser().endSessions();
    const qsizetype clears = proxyCalls().filter(QStringLiteral("clear")).size();
    orders->load();
    home->subscribeCard()->refresh();
    ASSERT_TRUE(waitForRoute(Route::Login)) << toasts().join('|').toStdString();

    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>({Route::Login}));
    EXPECT_EQ(toasts(), QStringList({i18n::tr(QStringLiteral("offline.session_expired"))}));
    EXPECT_GT(proxyCalls().filter(QStringLiteral("clear")).size(), clears) << proxyCalls().join('|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return coreEvents("stop") > stopsBefore; }, 10000));
    EXPECT_FALSE(test_support::waitFor(request::getAuthToken()).has_value());
    EXPECT_EQ(logLines(QStringLiteral("[API] the panel ended the session")).size(), 1);
    // The login screen is what shows; no screen went on asking the panel.
    EXPECT_NE(waitFind<LoginScreenState>(), nullptr);
    const size_t calls = userCalls();
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(userCalls(), calls);
    EXPECT_EQ(toasts().size(), 1);

    // Signed in again, the client connects as before.
    signInWithDemo();
    EXPECT_NE(waitConnected(), nullptr);
}

}  // namespace
}  // namespace functional
