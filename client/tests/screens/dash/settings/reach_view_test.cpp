// What must stay in reach, in the real window at its default size: every screen's primary
// actions and fields are in view or come into view by themselves, in both locales (the
// editors' Save and Delete and the routing action pinned at the bottom of their sheets, a
// focused field scrolled into view, a pending order's Pay and Cancel, the error screen's
// last buttons); and a wheel or touchpad scroll past the top of a pullable page refreshes it
// as a pull does.
#include "components/pull_refresh.h"
#include "config.h"
#include "panel/panel_reads.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/settings/proxy/chain_proxy_page.h"
#include "screens/dash/settings/proxy/routing_rules_page.h"
#include "services/chain_proxy_store.h"
#include "services/routing_rule_store.h"
#include "shell/route_args.h"
#include "support/task_wait.h"
#include "support/window_fixture.h"

#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

class ReachViewTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // English: its longer labels are what pushed the actions out of the sheets.
        i18n::Translator::instance().setLocale(QStringLiteral("en"));
    }
    void TearDown() override {
        config::detail::setConfigOverrides({});
        WindowFixture::TearDown();
    }

    // One wheel event at the item's centre: angle in eighths of a degree (120 a notch).
    void wheel(QQuickItem* over, int angle) {
        const QPointF at = sceneRect(over).center();
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &event);
        settle();
    }
    // Whether the whole item shows inside `view` (a scrolling body that clips it).
    static bool shownIn(QQuickItem* item, QQuickItem* view) {
        const QRectF at = sceneRect(item), area = sceneRect(view);
        return at.top() >= area.top() - 0.5 && at.bottom() <= area.bottom() + 0.5;
    }
};

TEST_F(ReachViewTest, EditorActionsStayInViewAndWork) {
    const QString none;
    const struct Case {
        const char* name;
        Route::Id route;
        std::function<void()> seed;
        std::function<void(QQuickItem*)> open;
        const char* button;
        std::function<bool()> done;
    } cases[] = {
        {"routing rule, delete", Route::RoutingRules,
         [&] {
             task_wait::run(RoutingRuleStore::save(
                 {RoutingRule{"package_name", "com.example.app, Telegram.exe", "Chat", "proxy", true}}));
         },
         [this](QQuickItem*) { state<RoutingRulesPageState>()->showEditor(0); }, "deleteRule",
         [] { return task_wait::run(RoutingRuleStore::load()).isEmpty(); }},
        {"chain proxy, save", Route::ChainProxy,
         [&] {
             task_wait::run(
                 ChainProxyStore::save({ChainProxy{"Office", "socks", "10.8.0.1", 1080, "me", "secret", none, true}}));
         },
         [this](QQuickItem*) { state<ChainProxyPageState>()->showEditor(0); }, "saveProxy",
         [] {
             const auto saved = task_wait::run(ChainProxyStore::load());
             return saved.size() == 1 && saved.front().name == QStringLiteral("Office") &&
                    !SheetPresenter::instance().topSheet();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.seed();
        Navigator::instance().replaceAll(Route::Dashboard);
        Navigator::instance().push(c.route);
        animate();
        c.open(nullptr);
        animate();
        ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr);

        // The form is taller than the sheet may grow: its body scrolls ...
        auto* body = qobject_cast<QQuickItem*>(named(QStringLiteral("sheetBody")));
        ASSERT_NE(body, nullptr);
        EXPECT_GT(body->property("contentHeight").toReal(), body->height());
        // ... while the button stays whole inside the window, below the body.
        QQuickItem* button = named(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        const QRectF at = sceneRect(button);
        EXPECT_GE(at.top(), sceneRect(body).bottom());
        EXPECT_LE(at.bottom(), m_window->height());
        EXPECT_GE(at.top(), 0);

        click(button);
        animate();
        EXPECT_TRUE(c.done());
        SheetPresenter::instance().dismissAll();
        animate();
    }
}

// At the default size, in both locales, with nothing scrolled by hand.
TEST_F(ReachViewTest, PrimaryActionsAndFieldsAreInReach) {
    testbed::PanelSimulator& panel = signedInPanel(testbed::PanelFlavour::V2Board);
    // The error screen with every way on it has: offline mode and the support chat too.
    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QStringLiteral("site-1")}});
    const auto tradeNo = test_support::waitFor(
        panel_reads::postData(QStringLiteral("user/order/save"), json{{"plan_id", 1}, {"period", "month_price"}}));
    ASSERT_TRUE(tradeNo && tradeNo->is_string());
    for (const char* locale : {"en", "zh-CN"}) {
        SCOPED_TRACE(locale);
        i18n::Translator::instance().setLocale(QString::fromLatin1(locale));

        // A new routing rule: what it does is chosen right above Save, both in view.
        openPage(Route::RoutingRules);
        state<RoutingRulesPageState>()->showEditor();
        animate();
        QQuickItem* action = named("ruleAction");
        QQuickItem* save = named("saveRule");
        ASSERT_TRUE(action && save);
        EXPECT_TRUE(inWindow(action));
        EXPECT_TRUE(inWindow(save));
        EXPECT_LE(sceneRect(action).bottom(), sceneRect(save).top());
        SheetPresenter::instance().dismissAll();
        animate();

        // A new chain proxy: each field taking the focus in turn (Tab, Return's "next")
        // shows whole in the sheet's scrolling body, the password last of them.
        openPage(Route::ChainProxy);
        state<ChainProxyPageState>()->showEditor();
        animate();
        auto* body = qobject_cast<QQuickItem*>(named("sheetBody"));
        ASSERT_NE(body, nullptr);
        for (const char* field : {"nameInput", "serverInput", "portInput", "usernameInput", "passwordInput"}) {
            SCOPED_TRACE(field);
            QQuickItem* box = named(field);
            ASSERT_NE(box, nullptr);
            view_items::named(box, QStringLiteral("inputField"))->forceActiveFocus(Qt::TabFocusReason);
            settle();
            EXPECT_TRUE(shownIn(box, body));
        }
        EXPECT_TRUE(inWindow(named("saveProxy")));
        SheetPresenter::instance().dismissAll();
        animate();

        // A pending order: Pay and Cancel without scrolling.
        openPage(Route::OrderDetail, new OrderDetailArgs(QString::fromStdString(tradeNo->get<std::string>())));
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                settle();
                return named("payOrder") != nullptr;
            },
            20000));
        animate();
        EXPECT_TRUE(inWindow(named("payOrder")));
        EXPECT_TRUE(inWindow(named("cancelOrder")));

        // The error screen: its last buttons too.
        Navigator::instance().replaceAll(Route::Error, new ErrorArgs(
                                                           QStringLiteral("The panel could not be reached."), [] {},
                                                           [] {}, QDateTime(QDate(2026, 1, 5), QTime(21, 5))));
        animate();
        for (const char* button :
             {"retryButton", "offlineButton", "supportButton", "copyLogButton", "closeAppButton"}) {
            SCOPED_TRACE(button);
            ASSERT_NE(named(button), nullptr);
            EXPECT_TRUE(inWindow(named(button)));
        }
    }
    panel.clearFaults();
}

// A tab scrolled to its end leaves its last row clear of the floating tab bar: every text
// and every tap target of the page can be brought above the bar.
TEST_F(ReachViewTest, EveryScrolledTabEndsClearOfTheTabBar) {
    signedInPanel(testbed::PanelFlavour::XiaoV2Board);
    config::detail::setConfigOverrides({{QStringLiteral("backend_type"), QStringLiteral("XiaoV2Board")},
                                        {QStringLiteral("crisp_id"), QStringLiteral("site-1")}});
    for (const char* locale : {"en", "zh-CN"}) {
        SCOPED_TRACE(locale);
        i18n::Translator::instance().setLocale(QString::fromLatin1(locale));
        Navigator::instance().replaceAll(Route::Dashboard);
        animate();
        auto* tabs = state<DashboardScreenState>();
        ASSERT_NE(tabs, nullptr);
        for (const auto& shown : {std::pair{1, "PurchasePage"}, std::pair{2, "SettingsPage"}}) {
            const int tab = shown.first;
            const char* pageType = shown.second;
            SCOPED_TRACE(pageType);
            tabs->selectTab(tab);
            ASSERT_TRUE(test_support::waitUntil(
                [&] {
                    settle();
                    QQuickItem* page = ofType(pageType);
                    QQuickItem* flick =
                        page ? view_items::find(page,
                                                [](QQuickItem* i) {
                                                    return QString::fromLatin1(i->metaObject()->className())
                                                        .startsWith(QLatin1String("PullRefreshFlickable"));
                                                })
                             : nullptr;
                    return flick && flick->property("contentHeight").toReal() > flick->height();
                },
                20000));
            animate();
            QQuickItem* page = ofType(pageType);
            QQuickItem* flick = view_items::find(page, [](QQuickItem* i) {
                return QString::fromLatin1(i->metaObject()->className())
                    .startsWith(QLatin1String("PullRefreshFlickable"));
            });
            flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
            settle();
            const qreal barTop = sceneRect(named("tabBar")).top();
            auto* content = qvariant_cast<QQuickItem*>(flick->property("contentItem"));
            ASSERT_NE(content, nullptr);
            qreal lowest = 0;
            QString lowestText;
            view_items::find(content, [&](QQuickItem* i) {
                const QString type = QString::fromLatin1(i->metaObject()->className());
                if ((type.startsWith(QLatin1String("QQuickText")) ||
                     type.startsWith(QLatin1String("QQuickMouseArea"))) &&
                    i->height() > 0 && sceneRect(i).bottom() > lowest) {
                    lowest = sceneRect(i).bottom();
                    lowestText = i->property("text").toString();
                }
                return false;
            });
            EXPECT_LE(lowest, barTop) << "\"" << lowestText.toStdString() << "\" under the bar";
        }
    }
}

TEST_F(ReachViewTest, WheelPastTheTopRefreshesThePage) {
    ManualClock clock(QDateTime::currentDateTime());
    testbed::PanelSimulator& panel = signedInPanel(testbed::PanelFlavour::V2Board);
    const struct Case {
        const char* name;
        Route::Id route;
        const char* view;  // the pullable view's QML type
        QString load;      // the panel request a refresh sends
    } cases[] = {
        {"a list of panel records", Route::Orders, "PullRefreshList", QStringLiteral("user/order/fetch")},
        {"a scrolling page", Route::Invite, "PullRefreshFlickable", QStringLiteral("user/invite/fetch")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigator::instance().replaceAll(Route::Dashboard);
        Navigator::instance().push(c.route);
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                settle();
                return panel.requestsTo(c.load).size() >= 1 && ofType(c.view) != nullptr;
            },
            20000));
        animate();
        QQuickItem* view = ofType(c.view);
        ASSERT_NE(view, nullptr);
        auto* refresher = qobject_cast<PullRefresh*>(view->property("refresher").value<QObject*>());
        ASSERT_NE(refresher, nullptr);
        const size_t loads = panel.requestsTo(c.load).size();

        // One notch up pulls the header open; a notch down takes it back: no refresh.
        wheel(view, 120);
        EXPECT_EQ(refresher->phase(), PullRefresh::Pulling);
        EXPECT_GT(refresher->wheelPull(), 0);
        wheel(view, -120);
        clock.advance(std::chrono::milliseconds(PullRefresh::kWheelSettleMs));
        EXPECT_EQ(refresher->phase(), PullRefresh::Idle);
        EXPECT_EQ(panel.requestsTo(c.load).size(), loads);

        // Two notches pass the threshold; once the wheel rests the page loads again.
        wheel(view, 120);
        wheel(view, 120);
        EXPECT_EQ(refresher->phase(), PullRefresh::Armed);
        clock.advance(std::chrono::milliseconds(PullRefresh::kWheelSettleMs) - 1ms);
        EXPECT_EQ(refresher->phase(), PullRefresh::Armed) << "still turning";
        clock.advance(1ms);
        EXPECT_EQ(refresher->wheelPull(), 0);
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                settle();
                return panel.requestsTo(c.load).size() == loads + 1;
            },
            20000));
    }
}

}  // namespace
