// The start-up sequence and the exits: outcomes against scripted steps, the step order, the
// failures it ignores and the ones it shows, the silent launch, re-entry, the close button
// with and without a tray, and the 6 s cap on the engine's clean-up.
#include "connection/connection.h"
#include "connection/session.h"
#include "platform/app_logger.h"
#include "screens/error/error_screen.h"
#include "services/app_exit.h"
#include "services/i18n.h"
#include "services/launch_at_login.h"
#include "services/offline_cache.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "shell/session_routes.h"
#include "shell/sheet_presenter.h"
#include "shell/startup_app.h"
#include "support/fake_engine.h"
#include "support/fake_window_manager.h"
#include "support/manual_clock.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QSet>
#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using request::LoginStatus;

// Opens when the test says so; a step waiting on it holds the sequence in the middle.
class Gate : public QObject {
    Q_OBJECT

public:
    // Stays true once set, so a wait() begun after open() goes straight through; there is no way
    // to close a gate again, and a test that needs a second hold makes a new one.
    bool opened = false;
    void open() {
        // Set before the signal goes out: a wait() that starts while the signal is being delivered
        // then sees the gate open, instead of suspending for a signal that has already passed.
        opened = true;
        emit opened_();
    }
    // Suspends on the signal only while the gate is shut. If open() is never called the coroutine
    // stays suspended for good, which is how the hung engine below is played.
    QCoro::Task<void> wait() {
        if (!opened) co_await qCoro(this, &Gate::opened_);
    }

signals:
    void opened_();
};

// The steps as the test scripts them; window and tray go through the real set-up over the
// fake window layer and the recording tray host.
class ScriptedSteps : public StartupSteps {
public:
    // Step names in the order they were entered. A name is added before the step can throw or
    // wait, so a failed or held step is listed too.
    QStringList calls;
    // Names as passed to step(); a step listed here throws as soon as it is entered, before any of
    // its real work.
    QSet<QString> failing;
    // An empty value stands for no endpoint answering. With the defaults here and in `login`, an
    // untouched script runs through to the dashboard.
    std::optional<QString> api = QStringLiteral("http://127.0.0.1:1/");
    LoginStatus login = LoginStatus::loggedIn;
    // What the start-up gets when it asks for the token. It is separate from the token kept by
    // request::saveAuthToken, so a test that needs both to agree has to set both.
    std::optional<QString> token;
    std::optional<QDateTime> snapshot;
    // Not owned; null lets initApi() through at once. The gate has to outlive the step that is
    // suspended on it.
    Gate* holdInitApi = nullptr;

    QCoro::Task<void> setupDesktopWindow(QString title, bool show) override {
        step(QStringLiteral("window"));
        co_await StartupSteps::setupDesktopWindow(title, show);
    }
    // When "tray" is scripted to fail, the throw comes before the real set-up is called, so that
    // run makes no tray.
    QCoro::Task<void> trayInit() override {
        step(QStringLiteral("tray"));
        co_await StartupSteps::trayInit();
    }
    QCoro::Task<void> logLastExitReport() override {
        step(QStringLiteral("exitReport"));
        co_return;
    }
    QCoro::Task<void> stopEngine() override {
        step(QStringLiteral("stop"));
        co_return;
    }
    QCoro::Task<void> clearSystemProxy() override {
        step(QStringLiteral("proxy"));
        co_return;
    }
    QCoro::Task<void> ensureBinaryFromAssets() override {
        step(QStringLiteral("binary"));
        co_return;
    }
    // The call is recorded before the wait, so a held sequence already counts one "initApi". `api`
    // is read only after the gate opens, so a value changed in the meantime is the one returned.
    QCoro::Task<std::optional<QString>> initApi() override {
        step(QStringLiteral("initApi"));
        if (holdInitApi) co_await holdInitApi->wait();
        co_return api;
    }
    QCoro::Task<LoginStatus> checkLoginStatus() override {
        step(QStringLiteral("login"));
        co_return login;
    }
    QCoro::Task<std::optional<QString>> getAuthToken() override {
        step(QStringLiteral("token"));
        co_return token;
    }
    QCoro::Task<std::optional<QDateTime>> peekOfflineCache() override {
        step(QStringLiteral("peek"));
        co_return snapshot;
    }
    // Only records the call, so the real request layer is not switched to offline mode. Unlike the
    // other steps it is no coroutine: a scripted failure would be thrown straight at the caller.
    void enterOfflineMode() override { step(QStringLiteral("offline")); }

private:
    // Throws inside the calling coroutine, so the error reaches the start-up where it awaits that
    // step. The text is built from the name: a failing "tray" gives "tray broke", which the tests
    // look for on the error screen and in the log.
    void step(const QString& name) {
        calls << name;
        if (failing.contains(name)) throw std::runtime_error(name.toStdString() + " broke");
    }
};

// A tray host that is on screen.
class VisibleTrayHost : public tray_host::RecordingTrayHost {
public:
    bool visibleToUser() const override { return true; }
};

// Runs a StartupApp with scripted steps over a real connection, session and navigation. The
// navigator, tray, sheets, log and exit hooks are process-wide, so they are put back around each
// test, and the table tests call reset() again before each case.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        // An exit is recorded here instead of ending the test process. The hook captures the
        // fixture, so TearDown() has to take it out before the fixture is destroyed.
        app_exit::setProcessEnd([this](int code) { ended.push_back(code); });
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
    }
    void TearDown() override {
        reset();
        app_exit::setProcessEnd(nullptr);
        app_exit::setEngineShutdown(nullptr);
    }
    // Puts back only the process-wide state. `ended`, `windows.calls`, the log and `steps` keep
    // what the previous case left, so a table test that depends on one of them clears or replaces
    // it itself.
    static void reset() {
        LaunchAtLogin::launchedAtLogin = false;
        TrayService::setHost(nullptr);
        TrayService::resetForTesting();
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
    }

    // The root over a session of its own, signed in by nobody yet, the navigation following
    // the session as the shell's does.
    std::unique_ptr<StartupApp> make() {
        // The navigation refers to the session and the session to the connection, so the old ones
        // go in that order. Assigning a new connection first would destroy the old one while the
        // old session still refers to it.
        routes.reset();
        session.reset();
        connection = std::make_unique<Connection>(core);
        session = std::make_unique<Session>(*connection);
        routes = std::make_unique<SessionRoutes>(*session);
        // The app shares `steps` with the fixture, so a test can change the script between two
        // runs of one app. It is also handed the session by reference: drop the app before calling
        // make() again, as the loops do by keeping it local to the case.
        return std::make_unique<StartupApp>(steps, *session);
    }

    // Runs the whole sequence to its end; its toasts go to `toasts` when given.
    std::unique_ptr<StartupApp> run(ToastOverlay* toasts = nullptr) {
        auto app = make();
        // Attached before start(), so that a message raised during the sequence already has an
        // overlay to land on. Both the app and the session are attached, as either may be the
        // source.
        if (toasts) {
            ToastOverlay::attach(app.get(), toasts);
            ToastOverlay::attach(session.get(), toasts);
        }
        app->start();
        // Stops as soon as the app is idle and has left the loading state. After 20 turns it gives
        // up, so a sequence that never ends shows as a failed expectation in the test and not as a
        // hang.
        for (int i = 0; i < 20 && (app->busy() || app->screenState() == AppScreenState::loading); ++i)
            ManualClock::settle();
        return app;
    }

    // Substring search over everything logged since SetUp(); entries from earlier cases of the
    // same table test are still in the buffer.
    static bool logged(const QString& text) {
        for (const auto& e : LogBuffer::instance().entries())
            if (e.message.contains(text)) return true;
        return false;
    }

    // The members from here on are built top to bottom and destroyed bottom to top: the directory
    // is there before the rest and goes last, and the routes go before the session, the session
    // before the connection.
    TempAppDir appDir;
    FakeWindowManager windows;
    std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();
    // Exit codes in the order they were asked for; empty means that the client has not ended.
    std::vector<int> ended;
    SingboxService core;
    FakeHomeEngine engine;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Session> session;
    std::unique_ptr<SessionRoutes> routes;
};

// Offline mode is offered only when the panel gave no verdict and both a token and a snapshot
// exist. With a token but no snapshot the cache is looked at and nothing is offered; without a
// token it is not even looked at, although that row has a snapshot.
TEST_F(StartupTest, OutcomeTable) {
    const QDateTime savedAt(QDate(2026, 1, 5), QTime(21, 5));
    struct Case {
        const char* name;
        std::optional<QString> api;
        LoginStatus login;
        std::optional<QString> token;
        std::optional<QDateTime> snapshot;
        AppScreenState state;
        Route::Id route;
        bool offlineOffered;
        bool peeked;
        Session::State session;
    } cases[] = {
        {"no endpoint", std::nullopt, LoginStatus::loggedIn, std::nullopt, std::nullopt, AppScreenState::error,
         Route::Error, false, false, Session::State::unknown},
        {"signed in", QStringLiteral("http://p/"), LoginStatus::loggedIn, QStringLiteral("t"), savedAt,
         AppScreenState::auth, Route::Dashboard, false, false, Session::State::signedIn},
        {"signed out", QStringLiteral("http://p/"), LoginStatus::loggedOut, std::nullopt, savedAt,
         AppScreenState::unauth, Route::Login, false, false, Session::State::signedOut},
        {"account check unreachable, no token", QStringLiteral("http://p/"), LoginStatus::unreachable, std::nullopt,
         savedAt, AppScreenState::error, Route::Error, false, false, Session::State::unknown},
        {"unreachable with token and snapshot", QStringLiteral("http://p/"), LoginStatus::unreachable,
         QStringLiteral("t"), savedAt, AppScreenState::error, Route::Error, true, true, Session::State::unknown},
        {"unreachable with token, snapshot gone", QStringLiteral("http://p/"), LoginStatus::unreachable,
         QStringLiteral("t"), std::nullopt, AppScreenState::error, Route::Error, false, true, Session::State::unknown},
        {"no endpoint with token and snapshot", std::nullopt, LoginStatus::loggedIn, QStringLiteral("t"), savedAt,
         AppScreenState::error, Route::Error, true, true, Session::State::unknown},
    };
    for (const auto& c : cases) {
        reset();
        steps = std::make_shared<ScriptedSteps>();
        steps->api = c.api;
        steps->login = c.login;
        steps->token = c.token;
        steps->snapshot = c.snapshot;
        auto app = run();
        EXPECT_FALSE(app->busy()) << c.name;
        EXPECT_EQ(app->screenState(), c.state) << c.name;
        // Compares the whole stack, not just its top: the loading screen has to be replaced, not
        // left underneath.
        EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{c.route}) << c.name;
        EXPECT_EQ(steps->calls.contains(QStringLiteral("peek")), c.peeked) << c.name;
        // Without an endpoint the account check is skipped, so the `loggedIn` scripted in the "no
        // endpoint" rows has no effect.
        EXPECT_EQ(steps->calls.contains(QStringLiteral("login")), c.api.has_value()) << c.name;
        // The verdict on the stored sign-in is the session's; the navigation follows it.
        EXPECT_EQ(session->state(), c.session) << c.name;
        EXPECT_EQ(connection->isOpen(), c.session == Session::State::signedIn) << c.name;
        if (c.route == Route::Error) {
            auto* args = qobject_cast<ErrorArgs*>(Navigator::instance().top()->args());
            ASSERT_NE(args, nullptr) << c.name;
            EXPECT_EQ(args->message(), i18n::tr(QStringLiteral("app.server_unreachable"))) << c.name;
            EXPECT_EQ(args->offlineAvailable(), c.offlineOffered) << c.name;
            EXPECT_EQ(app->errorKey(), QStringLiteral("app.server_unreachable")) << c.name;
        }
    }
}

// A stored session the panel refused at start-up is told as one the panel ends while the
// client runs; no stored session, or a panel that gave no verdict, brings no word.
TEST_F(StartupTest, ARefusedSessionIsToldOnTheLoginScreen) {
    const struct {
        const char* name;
        LoginStatus login;
        std::optional<QString> token;
        Route::Id route;
        bool told;
    } cases[] = {
        {"stored session refused", LoginStatus::loggedOut, QStringLiteral("t"), Route::Login, true},
        {"no stored session", LoginStatus::loggedOut, std::nullopt, Route::Login, false},
        {"no verdict", LoginStatus::unreachable, QStringLiteral("t"), Route::Error, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        steps = std::make_shared<ScriptedSteps>();
        steps->login = c.login;
        steps->token = c.token;
        // Stored for all three cases, even "no stored session", where only the scripted token is
        // empty. The check after the run can then tell that the store is emptied by a refusal
        // alone: the other two cases still hold "t".
        test_support::waitFor(request::saveAuthToken(QStringLiteral("t")));
        ToastOverlay toasts;
        auto app = run(&toasts);
        EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{c.route});
        // The refused session is signed out, so it is not sent again with the next sign-in.
        EXPECT_EQ(test_support::waitFor(request::getAuthToken()).has_value(), !c.told);
        EXPECT_EQ(session->lastEndReason(), c.told ? Session::EndReason::sessionEnded : Session::EndReason::none);
        ASSERT_EQ(toasts.rowCount(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_EQ(toasts.data(toasts.index(0), ToastOverlay::MessageRole).toString(),
                      i18n::tr(QStringLiteral("offline.session_expired")));
            EXPECT_EQ(toasts.data(toasts.index(0), ToastOverlay::KindRole).toString(),
                      toastTypeName(ToastType::warning));
        }
        ToastOverlay::attach(app.get(), nullptr);
        // The session belongs to the fixture and outlives this case's overlay, so the link has to
        // be cut before `toasts` goes out of scope.
        ToastOverlay::attach(session.get(), nullptr);
    }
}

TEST_F(StartupTest, StepOrderAndStatuses) {
    // Built with make() and not run(), so the status listener is connected before the first status
    // is set and the state right after start() can be looked at.
    auto app = make();
    QStringList statuses;
    QObject::connect(app->loadingStatus(), &LoadingArgs::statusChanged, app.get(),
                     [&] { statuses << app->statusKey(); });
    app->start();
    EXPECT_EQ(Navigator::instance().topId(), Route::Loading) << "the loading screen is up before the first step";
    EXPECT_TRUE(steps->calls.isEmpty());
    for (int i = 0; i < 10; ++i) ManualClock::settle();
    // The token and the cache are missing from the list because a signed-in start never asks for
    // them.
    EXPECT_EQ(steps->calls,
              QStringList({"window", "tray", "exitReport", "stop", "proxy", "binary", "initApi", "login"}));
    EXPECT_EQ(statuses, QStringList({"app.initializing", "app.preparing_engine", "app.connecting_server",
                                     "app.verifying_account"}));
    // Only the first seven window calls are pinned, as a block: the window is sized and its close
    // button intercepted before it is shown. Later calls are left open.
    EXPECT_EQ(windows.calls.mid(0, 7), QStringList({"init", "ready 400x647 TOVRA", "maximizable off", "resizable off",
                                                    "preventClose on", "show", "focus"}))
        << windows.calls.join(", ").toStdString();
    EXPECT_TRUE(TrayService::initialized());
    EXPECT_TRUE(logged(QStringLiteral("active API: ")));
    EXPECT_TRUE(logged(QStringLiteral("login status: loggedIn")));
}

// These three steps may fail without stopping the start-up: the sequence still reaches the
// dashboard. The binary's failure is also expected in the log, with the text that step() threw.
TEST_F(StartupTest, IgnoredStepFailures) {
    steps->failing = {QStringLiteral("stop"), QStringLiteral("proxy"), QStringLiteral("binary")};
    auto app = run();
    EXPECT_EQ(app->screenState(), AppScreenState::auth);
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    EXPECT_TRUE(logged(QStringLiteral("sing-box binary pre-import failed: binary broke")));
}

TEST_F(StartupTest, AFailingStepShowsTheErrorScreenWithItsMessage) {
    struct Case {
        const char* name;
        QString failing;
        bool windowFails;
    } cases[] = {
        {"tray", QStringLiteral("tray"), false},
        {"preference store behind the token", QStringLiteral("token"), false},
        {"window layer", QString(), true},
    };
    for (const auto& c : cases) {
        reset();
        steps = std::make_shared<ScriptedSteps>();
        steps->api = std::nullopt;  // so the token is read
        if (!c.failing.isEmpty()) steps->failing = {c.failing};
        windows.calls.clear();
        // Here the failure comes from inside the real window set-up, at its "resizable" call, and
        // not from step(). The other cases clear the setting, so their windows work.
        windows.failOn = c.windowFails ? QStringLiteral("resizable") : QString();
        auto app = run();
        EXPECT_FALSE(app->busy()) << c.name;
        EXPECT_EQ(app->screenState(), AppScreenState::error) << c.name;
        ASSERT_EQ(Navigator::instance().topId(), Route::Error) << c.name;
        auto* args = qobject_cast<ErrorArgs*>(Navigator::instance().top()->args());
        ASSERT_NE(args, nullptr);
        // The error's own text is shown, for example "token broke", and not the general message
        // about an unreachable server, even though no endpoint answered in these runs.
        EXPECT_TRUE(
            args->message().contains(c.windowFails ? QStringLiteral("window layer refused") : c.failing + " broke"))
            << c.name << ": " << args->message().toStdString();
        EXPECT_FALSE(args->offlineAvailable()) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("[Startup] start-up failed: "))) << c.name;
    }
    windows.failOn.clear();
}

TEST_F(StartupTest, SilentLaunch) {
    struct Case {
        const char* name;
        LoginStatus login;
        std::optional<QString> api;
        bool windowShown;
    } cases[] = {
        {"valid session stays in the tray", LoginStatus::loggedIn, QStringLiteral("http://p/"), false},
        {"signed out shows the login screen", LoginStatus::loggedOut, QStringLiteral("http://p/"), true},
        {"panel unreachable shows the error screen", LoginStatus::loggedIn, std::nullopt, true},
    };
    for (const auto& c : cases) {
        reset();
        // Has to come after reset(), which clears the flag. The run uses it up, as checked below.
        LaunchAtLogin::launchedAtLogin = true;
        // The fake window layer is shared by all cases, so a "show" left from an earlier one would
        // otherwise count for this one.
        windows.calls.clear();
        steps = std::make_shared<ScriptedSteps>();
        steps->login = c.login;
        steps->api = c.api;
        auto app = run();
        ManualClock::settle();
        EXPECT_EQ(windows.called(QStringLiteral("show")), c.windowShown)
            << c.name << ": " << windows.calls.join(", ").toStdString();
        // The "frame" call is expected exactly when the window stays hidden.
        EXPECT_EQ(windows.called(QStringLiteral("frame")), !c.windowShown) << c.name;
        EXPECT_TRUE(TrayService::initialized()) << c.name;
        EXPECT_FALSE(LaunchAtLogin::launchedAtLogin) << "a later run shows the window";
        EXPECT_TRUE(logged(QStringLiteral("[Startup] silent launch finished, state: ") +
                           StartupApp::nameOf(app->screenState())));
    }
}

TEST_F(StartupTest, RetryAndOfflineWhileBusyDoNothing) {
    Gate gate;
    steps->holdInitApi = &gate;
    steps->api = std::nullopt;
    // Token and snapshot are scripted so that, once the gate opens, the failed start ends on an
    // error screen that offers offline mode.
    steps->token = QStringLiteral("t");
    steps->snapshot = QDateTime(QDate(2026, 1, 5), QTime(21, 5));
    auto app = make();
    app->start();
    ManualClock::settle();
    ASSERT_TRUE(app->busy());
    // All three entry points are tried while the sequence is held inside initApi(). Each has to
    // return without effect: a second run would raise the "initApi" count to 2.
    app->retryBootstrap();
    app->enterOfflineMode();
    app->bootstrap();
    ManualClock::settle();
    EXPECT_EQ(steps->calls.count(QStringLiteral("initApi")), 1);
    EXPECT_FALSE(steps->calls.contains(QStringLiteral("offline")));
    EXPECT_EQ(Navigator::instance().topId(), Route::Loading);

    gate.open();
    ManualClock::settle();
    ASSERT_EQ(Navigator::instance().topId(), Route::Error);
    auto* args = qobject_cast<ErrorArgs*>(Navigator::instance().top()->args());
    ASSERT_TRUE(args && args->offlineAvailable());

    // Offline mode from the error screen: the dashboard, with the request layer told.
    args->enterOfflineMode();
    ManualClock::settle();
    EXPECT_TRUE(steps->calls.contains(QStringLiteral("offline")));
    EXPECT_EQ(app->screenState(), AppScreenState::auth);
    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
    EXPECT_TRUE(logged(QStringLiteral("[Startup] entering offline mode")));
}

TEST_F(StartupTest, RetryRunsTheWholeSequenceAgainWithOneTray) {
    steps->api = std::nullopt;
    auto app = run();
    Gate gate;
    // Set only after the first run has finished, so it holds just the retry. The loading screen
    // can then be checked before the second sequence moves on.
    steps->holdInitApi = &gate;
    ASSERT_EQ(Navigator::instance().topId(), Route::Error);
    auto* host = dynamic_cast<tray_host::RecordingTrayHost*>(&TrayService::host());
    ASSERT_NE(host, nullptr);
    // The count after the first run is the baseline. The retry enters the tray step a second time,
    // yet the menu must not be set again.
    const int menus = host->menuSets();
    steps->api = QStringLiteral("http://p/");
    steps->login = LoginStatus::loggedOut;
    qobject_cast<ErrorArgs*>(Navigator::instance().top()->args())->retry();
    EXPECT_EQ(Navigator::instance().topId(), Route::Loading) << "retry shows the loading screen at once";
    gate.open();
    for (int i = 0; i < 10; ++i) ManualClock::settle();
    EXPECT_EQ(Navigator::instance().topId(), Route::Login);
    EXPECT_EQ(steps->calls.count(QStringLiteral("window")), 2);
    EXPECT_EQ(steps->calls.count(QStringLiteral("tray")), 2);
    EXPECT_EQ(host->menuSets(), menus) << "the tray is made once per process";
    EXPECT_FALSE(app->errorKey().has_value());
}

TEST_F(StartupTest, CloseButtonWithAndWithoutATray) {
    // The engine's clean-up finishes at once, so the exit in the second case does not have to wait
    // for it.
    app_exit::setEngineShutdown([]() -> QCoro::Task<void> { co_return; });
    struct Case {
        const char* name;
        bool trayOnScreen;
        bool ends;
    } cases[] = {
        {"a tray: the window only hides", true, false},
        {"no tray host: closing ends the client cleanly", false, true},
    };
    for (const auto& c : cases) {
        reset();
        ended.clear();
        VisibleTrayHost visible;
        if (c.trayOnScreen) TrayService::setHost(&visible);
        steps = std::make_shared<ScriptedSteps>();
        auto app = run();
        // Drops the calls made by the start-up, so the exact list expected below holds only what
        // the close button caused.
        windows.calls.clear();
        ASSERT_TRUE(windows.closeRequested) << "the start-up listens to the close button";
        windows.closeRequested();
        for (int i = 0; i < 5; ++i) ManualClock::settle();
        EXPECT_EQ(!ended.empty(), c.ends) << c.name;
        if (c.ends) {
            EXPECT_EQ(ended.front(), 0);
            EXPECT_TRUE(windows.called(QStringLiteral("hide"))) << c.name;
            EXPECT_FALSE(TrayService::initialized()) << "the tray icon is removed";
        } else {
            // With a tray the window is minimised and taken off the taskbar; a "hide" call belongs
            // to the real exit and would fail this exact comparison.
            EXPECT_EQ(windows.calls, QStringList({"minimize", "skipTaskbar on"})) << c.name;
            EXPECT_TRUE(TrayService::initialized());
        }
        // The host is local to this case, so the service must let go of it before the end of the
        // loop body.
        TrayService::setHost(nullptr);
    }
}

// An engine whose clean-up never ends still lets both clean exits finish after 6 s.
TEST_F(StartupTest, AHungEngineCapsTheExitAtSixSeconds) {
    // The cap is measured on this clock, so the test moves through the six seconds without waiting
    // for them.
    ManualClock clock;
    Gate never;
    app_exit::setEngineShutdown([&never]() -> QCoro::Task<void> { co_await never.wait(); });
    struct Case {
        const char* name;
        std::function<void(StartupApp&)> exit;
    } cases[] = {
        {"the platform's request to end", [](StartupApp& app) { app.cleanupAndExit(); }},
        {"the tray's quit", [](StartupApp&) { TrayService::performQuit(); }},
    };
    for (const auto& c : cases) {
        reset();
        ended.clear();
        steps = std::make_shared<ScriptedSteps>();
        auto app = run();
        ASSERT_TRUE(TrayService::initialized());
        windows.calls.clear();
        c.exit(*app);
        // One millisecond short of the cap: the window and the icon are already gone, but the
        // process has not ended. The next step makes it 6000 ms, and exactly one exit with code 0
        // must follow.
        clock.advance(std::chrono::milliseconds(5999));
        EXPECT_TRUE(ended.empty()) << c.name;
        EXPECT_TRUE(windows.called(QStringLiteral("hide"))) << c.name;
        EXPECT_FALSE(TrayService::initialized()) << c.name << ": the icon goes first";
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_EQ(ended.size(), 1u) << c.name;
        EXPECT_EQ(ended.front(), 0);
    }
    // The tray's quit also lets the window close for good.
    EXPECT_TRUE(windows.called(QStringLiteral("preventClose off")));
    // The window calls are cleared for each case, so these two checks see only the last one, the
    // tray's quit.
    EXPECT_TRUE(windows.called(QStringLiteral("destroy")));
}

TEST_F(StartupTest, ErrorScreenCloseRemovesTheTrayIconBeforeTheEnd) {
    steps->api = std::nullopt;
    auto app = run();
    auto* host = dynamic_cast<tray_host::RecordingTrayHost*>(&TrayService::host());
    // The icon has to be there first, otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(host && host->present());
    bool iconGoneAtEnd = false;
    // Replaces the fixture's hook to look at the tray at the very moment the process would end; a
    // check after the exit could not tell which came first.
    app_exit::setProcessEnd([&](int code) {
        ended.push_back(code);
        iconGoneAtEnd = !host->present();
    });
    ErrorScreenState screen;
    screen.setArgs(qobject_cast<ErrorArgs*>(Navigator::instance().top()->args()));
    screen.closeApp();
    ManualClock::settle();
    ASSERT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(iconGoneAtEnd);
}

}  // namespace

#include "startup_test.moc"
