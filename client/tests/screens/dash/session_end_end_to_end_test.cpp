// The panel ends the session while the client runs, in each panel family: home connected
// through the real engine and the core stand-in, the orders page open over the dashboard.
// Whichever calls find it, the client reaches the login screen once: the system proxy
// cleared, the core stopped, the session forgotten, and no screen left retrying.
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/settings/orders/orders_page.h"
#include "services/i18n.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/sheet_presenter.h"
#include "support/home_end_to_end_fixture.h"
#include "support/session_home.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFlavour;

class SessionEndEndToEndTest : public HomeEndToEndFixture {
protected:
    void SetUp() override {
        HomeEndToEndFixture::SetUp();
        ToastOverlay::attach(&m_screen, &m_toasts);
        // Recorded as they appear: an entry leaves the overlay when its time is up.
        QObject::connect(&m_toasts, &QAbstractItemModel::rowsInserted, &m_screen,
                         [this](const QModelIndex&, int first, int last) {
                             for (int i = first; i <= last; ++i)
                                 m_shown << m_toasts.data(m_toasts.index(i), ToastOverlay::MessageRole).toString();
                         });
    }
    void TearDown() override {
        ToastOverlay::attach(&m_screen, nullptr);
        HomeEndToEndFixture::TearDown();
    }

    void signIn(testbed::PanelSimulator& panel) {
        ASSERT_TRUE(activateOn(panel, {{QStringLiteral("backend_type"), testbed::flavourName(panel.flavour())}}));
        const QString login = QStringLiteral("passport/auth/login");
        const json credentials{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
        const auto data = request::extractData(test_support::waitFor(request::apiClient()->post(login, credentials)));
        ASSERT_TRUE(data);
        test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));
    }

    QStringList toasts() const { return m_shown; }

    // User calls the panel answered.
    static size_t userCalls(const testbed::PanelSimulator& panel) {
        size_t n = 0;
        for (const auto& r : panel.requests()) n += r.path.contains(QStringLiteral("/user/")) ? 1 : 0;
        return n;
    }

    QObject m_screen;
    ToastOverlay m_toasts;
    QStringList m_shown;  // the toasts shown since the case began
};

TEST_F(SessionEndEndToEndTest, WhileConnectedAndWithTheOrdersPageOpen) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard}) {
        for (const bool ordersOpen : {false, true}) {
            SCOPED_TRACE(testbed::flavourName(flavour).toStdString() + (ordersOpen ? ", orders open" : ", home"));
            resetAll();
            m_panels.clear();
            m_shown.clear();
            auto& panel = startPanel(flavour);
            signIn(panel);
            Navigator::instance().replaceAll(Route::Dashboard);
            test_support::SessionHome signedIn(m_core, &m_screen);
            HomePageState* home = signedIn.home.get();
            // The sign-out's word is the session's, told on this screen's overlay.
            ToastOverlay::attach(&signedIn.session, &m_toasts);
            ASSERT_TRUE(test_support::waitUntil(
                [&] { return home->connection().connected() && home->connection().appliedFingerprint(); }, 20000))
                << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
            test_support::waitFor(m_core.setSystemProxy());
            ASSERT_TRUE(test_support::waitFor(m_core.isRunning()));
            const int stopsBefore = m_channel->stops;

            std::unique_ptr<OrdersPageState> orders;
            if (ordersOpen) {
                Navigator::instance().push(Route::Orders);
                orders = std::make_unique<OrdersPageState>(&m_screen);
                orders->setRoute(Navigator::instance().top());
                ASSERT_TRUE(test_support::waitUntil([&] { return !orders->loading(); }));
                ASSERT_FALSE(orders->hasError());
            }

            // Signed out on the web: the next refresh of each screen finds it, together.
            panel.demoUser().endSessions();
            m_proxy.calls.clear();
            home->subscribeCard()->refresh();
            if (orders) orders->load();
            ASSERT_TRUE(test_support::waitUntil(
                [&] { return Navigator::instance().ids() == QList<Route::Id>({Route::Login}); }, 20000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            EXPECT_EQ(toasts(), QStringList({i18n::tr(QStringLiteral("offline.session_expired"))}));
            EXPECT_EQ(logLines(QStringLiteral("[API] the panel ended the session")).size(), 1);
            EXPECT_TRUE(m_proxy.calls.contains(QStringLiteral("clear"))) << m_proxy.calls.join(' ').toStdString();
            EXPECT_FALSE(test_support::waitFor(m_core.isRunning()));
            EXPECT_GT(m_channel->stops, stopsBefore);
            EXPECT_EQ(test_support::waitFor(request::getAuthToken()), std::nullopt);
            // The calls that found it ended quietly, their pages gone: no error set, no retry.
            if (orders) {
                EXPECT_FALSE(orders->hasError()) << orders->error().toStdString();
            }
            const size_t calls = userCalls(panel);
            for (int turn = 0; turn < 20; ++turn) test_support::waitUntil([] { return false; }, 10);
            EXPECT_EQ(userCalls(panel), calls);
            EXPECT_EQ(toasts().size(), 1);
            ToastOverlay::attach(&signedIn.session, nullptr);
        }
    }
}

}  // namespace
