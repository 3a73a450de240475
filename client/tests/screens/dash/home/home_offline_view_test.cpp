// The offline banner and sheet as their views show the home state: the cached-at line (an em
// dash without a snapshot time), the spinner in place of the button during an attempt the
// timer started, two or three buttons by whether a support chat is configured, and the
// choice each button closes the sheet with.
#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"
#include "services/i18n.h"
#include "services/singbox/singbox_service.h"
#include "shell/app_singletons.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/connection_probe.h"
#include "support/fake_engine.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/standin_core.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace {

using testbed::PanelFault;

// Loads the offline banner and sheet from the QML resources and checks that what their items show
// and do agrees with the state objects behind them. The fixture attaches the singletons, the core
// and an opened connection to one QML engine before a case creates a component. A case then builds
// a HomePageState or a Sheet, passes it in as an initial property, finds items by object name, and
// reads their text and visibility or fires their clicked signal. Panel, connection and clock come
// from the fixture, so a real reconnect attempt can drive the banner.
class HomeOfflineViewTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        app_singletons::attachEngine(&m_qml);
        engine_scope::attach(m_qml, &m_core);
        engine_scope::attachConnection(m_qml, &m_connection);
        // Open, as a signed-in session has it; the case drives the flows.
        ConnectionProbe::opened(m_connection);
        Navigator::instance().replaceAll(Route::Dashboard);
    }
    void TearDown() override {
        // Sheets and the dashboard route go first and the settle follows, so work queued by their
        // closing runs before the base fixture is torn down.
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        PanelFixture::TearDown();
    }

    std::unique_ptr<QObject> view(const char* file, const QVariantMap& properties) {
        // The component may go at the end of this method, but what it made needs m_qml for as long
        // as it lives. Initial properties are set before the bindings are first evaluated, so the
        // view never sees a null home or sheet.
        QQmlComponent component(&m_qml,
                                QUrl(QStringLiteral("qrc:/qt/qml/Tovra/screens/dash/home/") + QLatin1String(file)));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
        // A file that fails to load gives null here along with the QML error text. ASSERT cannot
        // be used in a method that returns a value, so callers check the result themselves.
        EXPECT_TRUE(made) << component.errorString().toStdString();
        // The root has no parent or window to size it, so it needs a width of its own.
        if (auto* item = qobject_cast<QQuickItem*>(made.get())) item->setWidth(360);
        return made;
    }

    // Searches the whole subtree by objectName. A null root or an unknown name gives nullptr, so
    // callers assert before they use the item.
    static QQuickItem* named(QObject* root, const char* name) {
        return root ? root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

    // The order matters: the connection is built on the core, and destruction runs in reverse, so
    // the QML engine goes before the connection and core attached to it.
    SingboxService m_core;
    Connection m_connection{m_core};
    QQmlEngine m_qml;
    ManualClock m_clock{QDateTime::currentDateTime()};
    FakeHomeEngine m_engine;
};

TEST_F(HomeOfflineViewTest, BannerShowsTheSnapshotTimeOrTheRunningAttempt) {
    auto& panel = startPanel();
    ASSERT_TRUE(activateOn(panel));
    request::enterOfflineMode();
    HomePageState home(m_connection);
    auto banner = view("HomeOfflineBanner.qml", {{QStringLiteral("home"), QVariant::fromValue(&home)}});
    ASSERT_TRUE(banner);
    QQuickItem* status = named(banner.get(), "offlineStatus");
    QQuickItem* button = named(banner.get(), "reconnectShort");
    ASSERT_TRUE(status && button);
    // No fetch has run on this home, so there is no snapshot time and the dash fills the
    // placeholder.
    const QString dash = i18n::tr(QStringLiteral("offline.cached_at"), {QStringLiteral("\u2014")});
    EXPECT_EQ(status->property("text").toString(), dash);
    EXPECT_TRUE(button->isVisible());

    // An attempt of the timer's, held by a slow panel: the spinner stands in for the button.
    panel.setFault(QStringLiteral("guest/comm/config"), PanelFault::delay(800));
    bool done = false;
    // The home and the flag are parameters, not captures: the closure dies at the end of this
    // statement, while the coroutine frame keeps its own copies of the pointer and the reference.
    auto attempt = [](HomePageState* h, bool& flag) -> QCoro::Task<void> {
        co_await h->connection().tryReconnect(false);
        flag = true;
    }(&home, done);
    ASSERT_TRUE(home.offline()->reconnecting());
    EXPECT_EQ(status->property("text").toString(), i18n::tr(QStringLiteral("offline.reconnecting")));
    EXPECT_FALSE(button->isVisible());
    // The wait also keeps home and done alive until the coroutine has finished with them.
    ASSERT_TRUE(test_support::waitUntil([&] { return done; }, 10000));
    // The panel is slow but does answer, which ends offline mode even though this case never
    // signed in.
    EXPECT_FALSE(home.offline()->offlineMode());
}

TEST_F(HomeOfflineViewTest, SheetButtonsFollowTheSupportChat) {
    const struct {
        bool chat;
        QStringList visible;
    } cases[] = {
        {false, {"offlineReconnect", "offlineClose"}},
        {true, {"offlineReconnect", "offlineSupport", "offlineClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chat);
        auto* args = new HomeOfflineSheetArgs(QStringLiteral("2026-01-05 18:00"), c.chat);
        Sheet sheet(Sheet::OfflineInfo, args, nullptr);
        // Declared after the sheet and so destroyed before it: the view's bindings never outlive
        // the object they read.
        auto content = view("OfflineSheet.qml", {{QStringLiteral("sheet"), QVariant::fromValue(&sheet)}});
        ASSERT_TRUE(content);
        QStringList shown;
        for (const char* name : {"offlineReconnect", "offlineSupport", "offlineClose"}) {
            QQuickItem* b = named(content.get(), name);
            // A hidden button must still exist; the cases differ in visibility, not in which items
            // are created.
            ASSERT_TRUE(b) << name;
            if (b->isVisible()) shown << QString::fromLatin1(name);
        }
        EXPECT_EQ(shown, c.visible);
    }

    const struct {
        const char* button;
        // An invalid QVariant stands for a sheet closed without a choice.
        QVariant result;
    } choices[] = {
        {"offlineReconnect", QStringLiteral("reconnect")},
        {"offlineSupport", QStringLiteral("support")},
        {"offlineClose", QVariant()},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.button);
        // Support is switched on for each choice, so that all three buttons are on offer.
        auto* args = new HomeOfflineSheetArgs(QString(), true);
        Sheet sheet(Sheet::OfflineInfo, args, nullptr);
        auto content = view("OfflineSheet.qml", {{QStringLiteral("sheet"), QVariant::fromValue(&sheet)}});
        ASSERT_TRUE(content);
        QQuickItem* b = named(content.get(), c.button);
        ASSERT_TRUE(b);
        // Emits the button's signal directly, so no window or pointer event is needed; a missing
        // signal makes the call return false.
        ASSERT_TRUE(QMetaObject::invokeMethod(b, "clicked"));
        EXPECT_FALSE(sheet.isOpen());
        EXPECT_EQ(sheet.result(), c.result);
    }
}

}  // namespace
