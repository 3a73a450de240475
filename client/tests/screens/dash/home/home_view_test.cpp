// The dashboard and its home tab in the real window, driven by clicks: the cards show the
// fetched subscription, the status word follows the system proxy, the tab bar switches pages,
// and the subscription card's buttons reach the purchase tab and the buy sheet.
#include "connection/singbox_subscription.h"
#include "screens/dash/home/home_page_state.h"
#include "services/singbox/singbox_service.h"
#include "shell/app_singletons.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/sheet_presenter.h"
#include "support/buy_sheets.h"
#include "support/fake_engine.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/standin_core.h"
#include "support/view_items.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using json = nlohmann::ordered_json;

class HomeViewTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        QQuickItem* root = view_items::loadRoot(m_qml, m_core);
        ASSERT_NE(root, nullptr);
        m_windows.setContent(root);
        m_window = m_windows.ensureWindow();
        m_window->show();
    }
    void TearDown() override {
        test_support::closeAllSheets();
        Navigator::instance().replaceAll(Route::Loading);
        settle();
        PanelFixture::TearDown();
    }

    void showDashboard(testbed::SubscriptionState state) {
        auto& panel = startPanel();
        testbed::applySubscriptionState(panel.state(), panel.demoUser(), state, QDateTime::currentSecsSinceEpoch());
        ASSERT_TRUE(activateOn(panel));
        test_support::waitFor(request::saveAuthToken(panel.demoUser().authToken));
        m_engine.nodes = SingboxSubscription::parseNodesFromSubscriptionText(
            QStringLiteral("trojan://secret@hk1.tovra.test:443?sni=hk1.tovra.test#HK%2001"));
        // Signed in: the session opens the connection and the dashboard comes up.
        engine_scope::sessionOf(&m_qml).resume();
        ASSERT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
        ASSERT_TRUE(test_support::waitUntil([&] {
            settle();
            return home() && home()->connection().hasSubscribe() &&
                   (home()->connection().connected() || !home()->connection().hasPlan());
        }));
        settle();
    }

    static void settle() {
        for (int i = 0; i < 10; ++i) ManualClock::settle();
    }

    HomePageState* home() const { return view_items::state<HomePageState>(m_window->contentItem()); }

    QQuickItem* item(const char* name) const {
        return view_items::named(m_window->contentItem(), QString::fromLatin1(name));
    }

    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    // A tab item by its position in the bar.
    void clickTab(int index) {
        QQuickItem* bar = item("tabBar");
        ASSERT_NE(bar, nullptr);
        const QPointF at = bar->mapToScene(QPointF(bar->width() * (index + 0.5) / 3, bar->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
        settle();
    }

    bool visibleText(const char* name, const QString& text) const {
        QQuickItem* i = item(name);
        return i && i->property("text").toString() == text;
    }

    SingboxService m_core;
    FakeHomeEngine m_engine;
    QQmlApplicationEngine m_qml;
    QtWindowManager m_windows;
    QQuickWindow* m_window = nullptr;
};

TEST_F(HomeViewTest, PlanCardStatusWordAndTabs) {
    showDashboard(testbed::SubscriptionState::cheap);
    EXPECT_TRUE(visibleText("planName", QStringLiteral("Standard")));
    EXPECT_TRUE(visibleText("percentText", QStringLiteral("96%")));
    EXPECT_NE(item("heroNotConnected")->opacity(), 0.0);

    // The system proxy on (here from the tray's item): the status word turns.
    test_support::waitFor(home()->connection().toggleHttpProxy());
    QTest::qWait(300);  // the cross-fade
    EXPECT_EQ(item("heroConnected")->opacity(), 1.0);
    EXPECT_EQ(item("heroNotConnected")->opacity(), 0.0);

    // Renew and reset open the buy sheet with their period; each sheet covers the page, so it
    // is closed before the next tap.
    click(item("renewButton"));
    EXPECT_EQ(test_support::openBuySheets(), QStringList{"plan=1, period=year_price, price=2500"});
    EXPECT_NE(item("submitOrder"), nullptr) << "the sheet is on screen";
    test_support::closeAllSheets();
    settle();
    click(item("resetTrafficButton"));
    EXPECT_EQ(test_support::openBuySheets(), QStringList{"plan=1, period=reset_price, price=1, reset only"});
    test_support::closeAllSheets();
    settle();

    // The tab bar: away from home the carousel holds, back home it runs.
    clickTab(1);
    EXPECT_EQ(item("planName"), nullptr) << "the home page is hidden on the purchase tab";
    EXPECT_TRUE(home()->notices()->carouselPaused());
    clickTab(0);
    EXPECT_NE(item("planName"), nullptr);
    EXPECT_FALSE(home()->notices()->carouselPaused());
}

TEST_F(HomeViewTest, BuyNowSelectsThePurchaseTab) {
    showDashboard(testbed::SubscriptionState::noPlan);
    ASSERT_NE(item("subscribeNoPlan"), nullptr);
    click(item("buyNowButton"));
    EXPECT_EQ(item("subscribeNoPlan"), nullptr) << "the purchase tab is shown";
    EXPECT_FALSE(home()->notices()->carouselPaused()) << "the buy action leaves the carousel running";
}

}  // namespace
