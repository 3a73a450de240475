// What must stay in reach, in the real window: the editors' Save and Delete stay pinned in
// view at the bottom of their sheets however long the form, and work from there; and a
// wheel or touchpad scroll past the top of a pullable page refreshes it as a pull does.
#include "components/pull_refresh.h"
#include "screens/dash/settings/proxy/chain_proxy_page.h"
#include "screens/dash/settings/proxy/routing_rules_page.h"
#include "services/chain_proxy_store.h"
#include "services/i18n.h"
#include "services/routing_rule_store.h"
#include "shell/app_singletons.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/standin_core.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"
#include "support/view_items.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace {

using namespace std::chrono_literals;

class ReachViewTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // English: its longer labels are what pushed the actions out of the sheets.
        m_locale = i18n::Translator::instance().locale();
        i18n::Translator::instance().setLocale(QStringLiteral("en"));
        QQuickItem* root = view_items::loadRoot(m_engine, m_core);
        ASSERT_NE(root, nullptr);
        m_windows.setContent(root);
        m_window = m_windows.ensureWindow();
        m_window->show();
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        settle();
        i18n::Translator::instance().setLocale(m_locale);
        PanelFixture::TearDown();
    }

    static void settle() {
        for (int i = 0; i < 10; ++i) ManualClock::settle();
    }
    // Sheet and page animations run on the scene graph's own time.
    static void animate() {
        QTest::qWait(400);
        settle();
    }

    QQuickItem* named(const QString& name) const { return view_items::named(m_window->contentItem(), name); }
    QQuickItem* ofType(const char* qmlType) const {
        return view_items::find(m_window->contentItem(), [&](QQuickItem* i) {
            return QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String(qmlType));
        });
    }
    template <typename State>
    State* state() const {
        return view_items::state<State>(m_window->contentItem());
    }
    static QRectF sceneRect(QQuickItem* item) { return view_items::sceneRect(item); }

    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, sceneRect(target).center().toPoint());
        settle();
    }

    // One wheel event at the item's centre: angle in eighths of a degree (120 a notch).
    void wheel(QQuickItem* over, int angle) {
        const QPointF at = sceneRect(over).center();
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &event);
        settle();
    }

    TempAppDir m_dir;
    QString m_locale;
    SingboxService m_core;
    QQmlApplicationEngine m_engine;
    QtWindowManager m_windows;
    QQuickWindow* m_window = nullptr;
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
