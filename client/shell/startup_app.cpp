/*
 * Takes the client from launch to its first real screen. start() puts up the loading screen and
 * queues bootstrap(), which awaits the injected steps in order, records its verdict in
 * m_screenState and leaves it to showScreen() to turn that into a route or a call on the session.
 * m_busy keeps a retry or the switch to offline mode from running beside the sequence. The error
 * key, failure text and cache time left by a run are what the error screen is built from. The
 * object may be destroyed while a step is awaited, so the callbacks it hands out hold a QPointer
 * to it.
 */
#include "shell/startup_app.h"

#include "config.h"
#include "connection/session.h"
#include "platform/app_logger.h"
#include "platform/window_manager.h"
#include "services/app_exit.h"
#include "services/desktop_window.h"
#include "services/i18n.h"
#include "services/launch_at_login.h"
#include "services/offline_cache.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QTimer>

namespace {
const app_logger::LogArea kLog("Startup");
}  // namespace

namespace {

app_logger::Logger& log() { return app_logger::appLogger(); }

// Redacts as it converts, so callers can log the result as it is. The outer handler in bootstrap()
// does not use it: it keeps the raw text and redacts at each use.
QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

// ---- the client's own steps ----

QCoro::Task<void> StartupSteps::setupDesktopWindow(QString title, bool show) {
    co_await desktop_window::setupDesktopWindow(title, show);
}
QCoro::Task<void> StartupSteps::trayInit() { co_await TrayService::init(); }
QCoro::Task<void> StartupSteps::logLastExitReport() { co_await SingboxService::logLastExitReport(); }
// m_engine is null in a subclass built through the protected constructor, so such a subclass must
// override this step and clearSystemProxy(); the other steps do not touch the engine.
QCoro::Task<void> StartupSteps::stopEngine() { co_await m_engine->stop(true); }
QCoro::Task<void> StartupSteps::clearSystemProxy() { co_await m_engine->clearSystemProxy(); }
QCoro::Task<void> StartupSteps::ensureBinaryFromAssets() { co_await SingboxBinary::ensureBinaryFromAssetsIfMissing(); }
QCoro::Task<std::optional<QString>> StartupSteps::initApi() { co_return co_await request::initApi(); }
QCoro::Task<request::LoginStatus> StartupSteps::checkLoginStatus() { co_return co_await request::checkLoginStatus(); }
QCoro::Task<std::optional<QString>> StartupSteps::getAuthToken() { co_return co_await request::getAuthToken(); }
QCoro::Task<std::optional<QDateTime>> StartupSteps::peekOfflineCache() { co_return co_await OfflineCache::peek(); }
void StartupSteps::enterOfflineMode() { request::enterOfflineMode(); }

// ---- the root ----

StartupApp::StartupApp(std::shared_ptr<StartupSteps> steps, Session& session, QObject* parent)
    : QObject(parent), m_steps(std::move(steps)), m_session(&session), m_loading(new LoadingArgs(this)) {}

// The window manager outlives this object, so the close handler is taken back here. Whatever
// handler is installed goes, even one set by another instance.
StartupApp::~StartupApp() { window_manager::manager().closeRequested = nullptr; }

QString StartupApp::nameOf(AppScreenState state) {
    switch (state) {
    case AppScreenState::loading: return QStringLiteral("loading");
    case AppScreenState::error: return QStringLiteral("error");
    case AppScreenState::unauth: return QStringLiteral("unauth");
    case AppScreenState::auth: return QStringLiteral("auth");
    }
    // Reached only by a value outside the enum. With no default label, the compiler can warn when
    // a new state is not handled.
    return {};
}

QString StartupApp::nameOf(request::LoginStatus status) {
    switch (status) {
    case request::LoginStatus::loggedIn: return QStringLiteral("loggedIn");
    case request::LoginStatus::loggedOut: return QStringLiteral("loggedOut");
    case request::LoginStatus::unreachable: return QStringLiteral("unreachable");
    }
    return {};
}

QString StartupApp::appTitle() { return config::config().value(QStringLiteral("title"), QStringLiteral("Mireth")); }

// One LoadingArgs, a child of this object, serves each run, so a retry reports its progress
// through the same instance.
void StartupApp::setStatus(const QString& key) { m_loading->setStatusKey(key); }

void StartupApp::start() {
    showScreen();
    QPointer<StartupApp> self(this);
    QTimer::singleShot(0, this, [self] {
        // The returned task is dropped: a QCoro task starts at once and runs on without an owner.
        // Nobody would see an exception that left it, so bootstrap() turns a failed step into the
        // error screen itself.
        if (self) self->bootstrap();
    });
}

void StartupApp::showScreen() {
    Navigator& nav = Navigator::instance();
    // Done for every state, so no sheet of the former screen stays open over the new one.
    SheetPresenter::instance().dismissAll();
    switch (m_screenState) {
    case AppScreenState::loading: nav.replaceAll(Route::Loading, m_loading); break;
    case AppScreenState::unauth:
        // No route is set for a verdict on the sign-in; the session changes state and navigation
        // follows. The pointer turns null when the session is destroyed, and the call is then
        // skipped.
        if (m_session) m_session->setSignedOut();
        break;
    case AppScreenState::auth:
        if (m_session) m_session->resume();
        break;
    case AppScreenState::error: {
        QPointer<StartupApp> self(this);
        std::function<void()> offline;
        // The action stays empty without a cached time, so the error screen gets both the action
        // and the time, or neither.
        if (m_offlineCachedAt)
            offline = [self] {
                if (self) self->enterOfflineMode();
            };
        // m_failureText is already translated and wins over the key, which is translated only
        // here. The default key covers an error state that was set without one.
        const QString message =
            m_failureText ? *m_failureText : i18n::tr(m_errorKey.value_or(QStringLiteral("app.server_unreachable")));
        nav.replaceAll(Route::Error, new ErrorArgs(
                                         message,
                                         [self] {
                                             if (self) self->retryBootstrap();
                                         },
                                         std::move(offline), m_offlineCachedAt));
        break;
    }
    }
}

QCoro::Task<void> StartupApp::bootstrap() {
    if (m_busy) co_return;
    // Set before the first co_await, so a second call on this thread cannot get past the check
    // above while the first is suspended.
    m_busy = true;
    // Lives in the coroutine frame and not in the object, so it can still tell after an await
    // whether the object is gone.
    QPointer<StartupApp> self(this);
    // Carries the message out of the catch block: the shared ending below awaits, which C++ does
    // not allow inside a handler.
    std::optional<QString> failure;
    bool sessionRefused = false;
    try {
        setStatus(QStringLiteral("app.initializing"));
        // Arguments of an awaited call are named first: temporaries inside a co_await
        // expression are not destroyed reliably by this compiler.
        const QString windowTitle = config::config().value(QStringLiteral("title"), QStringLiteral("Demo App"));
        const bool showWindow = !LaunchAtLogin::launchedAtLogin;
        co_await m_steps->setupDesktopWindow(windowTitle, showWindow);
        if (!self) co_return;
        // A retry passes here again and replaces the handler with an equal one.
        window_manager::manager().closeRequested = [self] {
            if (self) self->onWindowClose();
        };
        co_await m_steps->trayInit();
        if (!self) co_return;

        setStatus(QStringLiteral("app.preparing_engine"));
        // Not guarded like the three steps below: an exception from here ends the run as
        // app.startup_failed.
        co_await m_steps->logLastExitReport();
        // Each of these three steps has its own try, so a failed stop does not keep the proxy from
        // being cleared or the binary from being put in place. A failure costs a log line, not the
        // start.
        try {
            co_await m_steps->stopEngine();
        } catch (const std::exception& e) {
            kLog.debug(QStringLiteral("stop at start failed: ") + errorText(e));
        }
        try {
            co_await m_steps->clearSystemProxy();
        } catch (const std::exception& e) {
            kLog.debug(QStringLiteral("proxy clear at start failed: ") + errorText(e));
        }
        try {
            co_await m_steps->ensureBinaryFromAssets();
        } catch (const std::exception& e) {
            log().info(QStringLiteral("sing-box binary pre-import failed: ") + errorText(e));
        }
        if (!self) co_return;

        setStatus(QStringLiteral("app.connecting_server"));
        const std::optional<QString> base = co_await m_steps->initApi();
        if (!self) co_return;
        // Without an API address there is nobody to ask about the sign-in, so the login check is
        // skipped.
        if (!base) {
            m_screenState = AppScreenState::error;
        } else {
            log().info(QStringLiteral("active API: ") + app_logger::redactUrl(*base));
            setStatus(QStringLiteral("app.verifying_account"));
            const request::LoginStatus status = co_await m_steps->checkLoginStatus();
            if (!self) co_return;
            log().info(QStringLiteral("login status: ") + nameOf(status));
            if (status == request::LoginStatus::loggedOut) {
                // A stored session the panel refused (not just none): the session signs it
                // out, so it is not sent again with the next sign-in, and the login screen
                // says why.
                const std::optional<QString> held = co_await m_steps->getAuthToken();
                sessionRefused = held.has_value();
                if (!self) co_return;
            }
            // An unreachable panel is no verdict on the account: it leads to the error screen, and
            // the session is neither resumed nor signed out.
            m_screenState = status == request::LoginStatus::loggedIn    ? AppScreenState::auth
                            : status == request::LoginStatus::loggedOut ? AppScreenState::unauth
                                                                        : AppScreenState::error;
        }

        // Both ways into the error state meet here, no address and no answer. Clearing
        // m_failureText makes showScreen() fall back to the translated key.
        if (m_screenState == AppScreenState::error) {
            m_errorKey = QStringLiteral("app.server_unreachable");
            m_failureText.reset();
            m_offlineCachedAt.reset();
            // The snapshot is not even looked up without a stored token.
            if (co_await m_steps->getAuthToken()) {
                if (!self) co_return;
                m_offlineCachedAt = co_await m_steps->peekOfflineCache();
                if (!self) co_return;
            }
            kLog.info(QStringLiteral("offline cache: ") +
                      (m_offlineCachedAt ? OfflineCache::formatTime(*m_offlineCachedAt) : QStringLiteral("none")));
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) {
        // A sequence that cannot finish says so and offers the retry, instead of a
        // loading screen that never ends.
        kLog.error(QStringLiteral("start-up failed: ") + app_logger::redact(*failure));
        m_screenState = AppScreenState::error;
        m_errorKey = QStringLiteral("app.startup_failed");
        m_failureText = i18n::tr(QStringLiteral("app.startup_failed"), {app_logger::redact(*failure)});
        // With no cached time showScreen() passes no offline action, so a failed sequence offers
        // the retry alone, even if a snapshot had been found before.
        m_offlineCachedAt.reset();
    }
    // Cleared before the screen goes up: the actions of the error screen, retryBootstrap() and
    // enterOfflineMode(), return at once while it is set.
    m_busy = false;
    // signOut() takes the place of showScreen() here, which is why the sheets are dismissed
    // separately. Signed out with no stored token, the run takes the other branch and ends in a
    // plain setSignedOut().
    if (sessionRefused && m_screenState == AppScreenState::unauth && m_session) {
        // The same sign-out, and the same word, as a session that ends while the client runs.
        SheetPresenter::instance().dismissAll();
        co_await m_session->signOut(Session::EndReason::sessionEnded);
        if (!self) co_return;
    } else {
        showScreen();
    }
    // Runs once per process, since the call clears the flag. It awaits nothing, so it has finished
    // when it returns here.
    if (LaunchAtLogin::launchedAtLogin) finishSilentLaunch();
}

QCoro::Task<void> StartupApp::retryBootstrap() {
    // bootstrap() checks this too, but only after the lines below would have wiped the state of
    // the running sequence.
    if (m_busy) co_return;
    m_errorKey.reset();
    m_failureText.reset();
    m_offlineCachedAt.reset();
    m_screenState = AppScreenState::loading;
    showScreen();
    co_await bootstrap();
}

void StartupApp::enterOfflineMode() {
    if (m_busy) return;
    // Comes before showScreen(), which resumes the session: the request layer must already be
    // offline by then. m_offlineCachedAt is kept, so offlineCachedAt() still tells the age of the
    // snapshot.
    m_steps->enterOfflineMode();
    kLog.info(QStringLiteral("entering offline mode"));
    m_errorKey.reset();
    m_failureText.reset();
    m_screenState = AppScreenState::auth;
    showScreen();
}

QCoro::Task<void> StartupApp::finishSilentLaunch() {
    // Cleared first, so a later retry counts as an ordinary start with a visible window.
    LaunchAtLogin::launchedAtLogin = false;
    kLog.info(QStringLiteral("silent launch finished, state: ") + nameOf(m_screenState));
    window_manager::WindowManager& w = window_manager::manager();
    try {
        if (m_screenState == AppScreenState::auth) {
            // The dashboard is built and connects while the window stays hidden; the tray
            // icon is the way in.
            w.requestFrame();
        } else {
            // Any other state needs the user, to sign in or to retry, so the hidden window comes
            // up.
            w.show();
            w.focus();
        }
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("silent launch window step failed: ") + errorText(e));
    }
    // Makes this function a coroutine; without it the body would have no co_ keyword and would
    // have to return a task itself.
    co_return;
}

QCoro::Task<void> StartupApp::cleanupAndExit() {
    // Must have finished before the next line, after which no more clean-up can run.
    co_await app_exit::cleanUp();
    app_exit::endProcess(0);
}

QCoro::Task<void> StartupApp::onWindowClose() {
    if (!TrayService::visibleToUser()) {
        // Without a tray nothing could bring a hidden window back: closing ends the client
        // through the clean exit.
        co_await cleanupAndExit();
        co_return;
    }
    // With a tray icon, closing only hides: the window is minimised and leaves the taskbar while
    // the client runs on. A failure here is logged and does not end the client.
    try {
        window_manager::WindowManager& w = window_manager::manager();
        w.minimize();
        w.setSkipTaskbar(true);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("hiding the window failed: ") + errorText(e));
    }
}
