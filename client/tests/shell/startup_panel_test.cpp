// The start-up with its real steps against the panel simulator on loopback, with the
// environment naming a proxy that does not exist: discovery, the token check and the screen
// they pick, the engine's preparation going through the process and system-proxy layers.
#include "connection/connection.h"
#include "connection/session.h"
#include "services/offline_cache.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/direct_http.h"
#include "shell/navigator.h"
#include "shell/session_routes.h"
#include "shell/sheet_presenter.h"
#include "shell/startup_app.h"
#include "support/fake_engine.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/fake_window_manager.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoro/QCoroNetworkReply>
#include <nlohmann/json.hpp>

namespace {

class StartupPanelTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        app_logger::appLogger().setConsoleEnabled(false);
        qputenv("http_proxy", "http://127.0.0.1:9");
        qputenv("HTTP_PROXY", "http://127.0.0.1:9");
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        TrayService::resetForTesting();
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        PanelFixture::TearDown();
    }

    // The start-up over a session of its own; what a sign-in opens runs on the recording
    // engine.
    Route::Id startUp() {
        routes.reset();
        session.reset();
        connection = std::make_unique<Connection>(core);
        session = std::make_unique<Session>(*connection);
        routes = std::make_unique<SessionRoutes>(*session);
        StartupApp app(std::make_shared<StartupSteps>(core), *session);
        app.start();
        for (int i = 0; i < 400 && (app.busy() || app.screenState() == AppScreenState::loading); ++i)
            test_support::waitFor(sleepFor(10));
        EXPECT_FALSE(app.busy());
        return Navigator::instance().topId();
    }

    static QCoro::Task<void> sleepFor(int ms) { co_await app_clock::sleep(std::chrono::milliseconds(ms)); }

    void seedSnapshot() {
        Preferences::instance().setInt(QStringLiteral("offline_cache_saved_at"), QDateTime::currentMSecsSinceEpoch());
        QFile f(OfflineCache::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }

    FakeProcessRunner runner;
    FakeSystemProxy proxy;
    FakeWindowManager windows;
    SingboxService core;
    FakeHomeEngine engine;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Session> session;
    std::unique_ptr<SessionRoutes> routes;
};

TEST_F(StartupPanelTest, RealStepsPickTheScreen) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<int> infoStatus;  // a fault on the account check
        bool panelDown;
        Route::Id expected;
        bool offlineOffered;
        bool sessionEnded = false;  // the panel ended the session before the start
    } cases[] = {
        {"no token", false, std::nullopt, false, Route::Login, false},
        {"the demo session", true, std::nullopt, false, Route::Dashboard, false},
        {"the panel refuses the session", true, 401, false, Route::Login, false},
        {"the panel ended the session", true, std::nullopt, false, Route::Login, false, true},
        {"the account check fails on the panel", true, 500, false, Route::Error, true},
        {"no endpoint answers", true, std::nullopt, true, Route::Error, true},
    };
    direct_http::install();
    for (const auto& c : cases) {
        resetAll();
        m_panels.clear();
        auto& panel = startPanel();
        if (c.panelDown) {
            useSettings({{QStringLiteral("fallback_api"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort())}});
        } else {
            useSettings({{QStringLiteral("fallback_api"), panel.baseUrl()}});
        }
        if (c.infoStatus) panel.setFault(QStringLiteral("user/info"), testbed::PanelFault::withStatus(*c.infoStatus));
        if (c.signedIn) {
            test_support::waitFor(request::saveAuthToken(panel.state().users.front().authToken));
            seedSnapshot();
        } else {
            test_support::waitFor(request::clearAuthToken());
        }
        if (c.sessionEnded) panel.demoUser().endSessions();
        proxy.calls.clear();
        // What a run that ended without its clean-up leaves: the client's own port, nothing behind it.
        proxy.desktop = {true, {QStringLiteral("127.0.0.1:12450")}};
        EXPECT_EQ(startUp(), c.expected) << c.name;
        EXPECT_EQ(proxy.calls, QStringList({"clear"})) << c.name << ": the client's proxy is cleared at start";
        if (c.expected == Route::Error) {
            auto* args = qobject_cast<ErrorArgs*>(Navigator::instance().top()->args());
            ASSERT_NE(args, nullptr);
            EXPECT_EQ(args->offlineAvailable(), c.offlineOffered) << c.name;
        }
        if (!c.panelDown) {
            EXPECT_FALSE(panel.requestsTo(QStringLiteral("guest/comm/config")).empty()) << c.name;
        }
        // A session the panel refused is forgotten, and the next sign-in goes without it; one
        // that could not be checked is kept for the offline mode and the next start.
        const bool refused = c.signedIn && c.expected == Route::Login;
        EXPECT_EQ(test_support::waitFor(request::getAuthToken()).has_value(), c.signedIn && !refused) << c.name;
        if (refused) {
            panel.clearRequests();
            const QString login = QStringLiteral("passport/auth/login");
            const nlohmann::ordered_json credentials{{"email", testbed::kDemoEmail},
                                                     {"password", testbed::kDemoPassword}};
            try {
                test_support::waitFor(request::apiClient()->post(login, credentials));
            } catch (const std::exception&) {
            }
            const auto sent = panel.requestsTo(login);
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_TRUE(sent[0].header("authorization").isEmpty()) << c.name;
        }
        test_support::waitFor(request::clearAuthToken());
    }
}

// Every HTTP client that does not choose its own proxy goes direct, whatever the
// environment names.
TEST_F(StartupPanelTest, EnvironmentProxyIsIgnored) {
    auto& panel = startPanel();
    auto fetch = [&] {
        QNetworkAccessManager nam;
        QNetworkReply* reply =
            nam.get(QNetworkRequest(QUrl(panel.baseUrl() + QStringLiteral("/api/v1/guest/comm/config"))));
        test_support::waitFor([](QNetworkReply* r) -> QCoro::Task<void> { co_await r; }(reply));
        const auto error = reply->error();
        delete reply;
        return error;
    };
    const QNetworkProxyQuery outside(QUrl(QStringLiteral("http://panel.example/api/v1/guest/comm/config")));
    // Following the system's configuration, a request would go to the proxy the
    // environment names, which does not exist.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const auto viaSystem = QNetworkProxyFactory::proxyForQuery(outside);
    ASSERT_FALSE(viaSystem.isEmpty());
    EXPECT_EQ(viaSystem.first().port(), 9);

    direct_http::install();
    const auto direct = QNetworkProxyFactory::proxyForQuery(outside);
    ASSERT_FALSE(direct.isEmpty());
    EXPECT_EQ(direct.first().type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(fetch(), QNetworkReply::NoError);
}

}  // namespace
