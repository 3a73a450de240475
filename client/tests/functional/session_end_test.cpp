// The session ends on the panel while the real client runs connected, with the orders page
// open over the dashboard, in each panel family: the refreshes that find it take the window
// to the login screen once, the desktop proxy cleared and the core stopped, with nothing
// left retrying; the next sign-in connects again. After a sign-out, by the user or by the
// panel, the tray offers nothing of the account, and its items from before do nothing.
#include "functional/client_fixture.h"

#include "platform/tray_host.h"

#include "screens/auth/login.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/settings/orders/orders_page.h"
#include "screens/dash/settings/settings_page.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/sheet_presenter.h"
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

// How the session ends.
enum class SignOut { fromSettings, byThePanel };

void PrintTo(SignOut way, std::ostream* out) { *out << (way == SignOut::fromSettings ? "fromSettings" : "byThePanel"); }

class ClientTrayAfterSignOutEndToEnd : public ClientWithTrayFixture, public ::testing::WithParamInterface<SignOut> {
protected:
    void signOut(HomePageState* home) {
        if (GetParam() == SignOut::byThePanel) {
            m_panel->demoUser().endSessions();
            home->subscribeCard()->refresh();
            return;
        }
        logOutFromSettings();
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, ClientTrayAfterSignOutEndToEnd,
                         ::testing::Values(SignOut::fromSettings, SignOut::byThePanel), [](const auto& testCase) {
                             return std::string(testCase.param == SignOut::fromSettings ? "FromSettings"
                                                                                        : "ByThePanel");
                         });

TEST_P(ClientTrayAfterSignOutEndToEnd, TheTrayOffersNothingOfTheAccount) {
    const QString systemProxy = i18n::tr(QStringLiteral("tray.system_proxy"));
    const QString enhancedMode = i18n::tr(QStringLiteral("tray.enhanced_mode"));
    const QString nodeMenu = i18n::tr(QStringLiteral("tray.node_submenu"));
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    turnSystemProxyOn();
    // Connected, the tray has the switches and the nodes.
    ASSERT_TRUE(waitUntil([&] {
        const auto* nodes = trayItem(nodeMenu);
        return trayItem(systemProxy) && nodes && !nodes->children.empty();
    }));
    // The menu as the user left it open: its items are still there to be clicked.
    const std::vector<tray_host::MenuItem> before = m_tray.menu();
    QStringList nodes;
    for (const auto& node : menuItemIn(before, nodeMenu)->children) nodes << node.label;
    const int stopsBefore = coreEvents("stop");

    ASSERT_NO_FATAL_FAILURE(signOut(home));
    ASSERT_TRUE(waitForRoute(Route::Login)) << toasts().join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return coreEvents("stop") > stopsBefore; }, 10000));
    ASSERT_FALSE(test_support::waitFor(clientEngine().isRunning()));

    // The tray shows the signed-out state: no switch, no node, nothing to copy.
    ASSERT_TRUE(waitUntil([&] { return !TrayService::menuGuarded(); }, 5000));
    EXPECT_EQ(trayItem(systemProxy), nullptr);
    EXPECT_EQ(trayItem(enhancedMode), nullptr);
    EXPECT_EQ(trayItem(nodeMenu), nullptr);
    for (const QString& node : nodes) EXPECT_EQ(trayItem(node), nullptr) << node.toStdString();
    for (const char* key : {"tray.copy_export_cmd", "tray.copy_export_powershell"}) {
        const auto* copy = trayItem(i18n::tr(QString::fromLatin1(key)));
        ASSERT_NE(copy, nullptr) << key;
        EXPECT_FALSE(copy->enabled) << key;
    }

    // The items from before start no core, set no proxy and switch no node.
    const int starts = coreEvents("start");
    const qsizetype serviceStarts = m_service->requests.filter(QStringLiteral("POST /start")).size();
    const qsizetype sets = proxyCalls().filter(QStringLiteral("set ")).size();
    for (const QString& label : QStringList{systemProxy, enhancedMode} + nodes) {
        const auto* item = menuItemIn(before, label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !TrayService::menuGuarded(); }, 5000));
        item->onClick();
        waitUntil([] { return false; }, 300);
    }
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(coreEvents("start"), starts);
    EXPECT_EQ(m_service->requests.filter(QStringLiteral("POST /start")).size(), serviceStarts);
    EXPECT_EQ(proxyCalls().filter(QStringLiteral("set ")).size(), sets) << proxyCalls().join('|').toStdString();
    EXPECT_FALSE(test_support::waitFor(clientEngine().isRunning()));
    EXPECT_EQ(trayItem(nodeMenu), nullptr) << "no node is listed again";
    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>({Route::Login}));
}

}  // namespace
}  // namespace functional
