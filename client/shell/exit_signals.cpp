#include "shell/exit_signals.h"

#include "platform/app_logger.h"
#include "services/app_exit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

namespace exit_signals {
namespace {

const app_logger::LogArea kLog("Session");

std::function<QCoro::Task<void>()>* g_cleanExit = nullptr;

bool g_started = false;
bool g_ended = false;
QCoro::Task<void> runCleanExit() {
    try {
        co_await (*g_cleanExit)();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("clean exit failed: ") + QString::fromUtf8(e.what()));
    }
    g_ended = true;
}

void startCleanExit(const QString& why) {
    if (g_started) return;
    g_started = true;
    kLog.info(why);
    runCleanExit();
}

// Runs the events until the clean exit has ended or kSessionEndWait has passed. Not a nested
// event loop: from a quit() or exit() (Qt calls one itself at the end of the session) until
// the main loop has returned, every event loop ends as soon as it starts.
void waitForCleanExit() {
    if (g_ended) return;
    QDeadlineTimer deadline(kSessionEndWait);
    // Wakes the wait at the deadline; the clean exit's own events wake it before.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(kSessionEndWait);
    while (!g_ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!g_ended) kLog.warning(QStringLiteral("the clean exit had not ended when the session ended"));
}

// Starts the clean exit once and, when `wait` is set, waits for it: the caller's answer may
// be the process's last moment.
void endOfSession(const char* what, bool wait) {
    if (!g_cleanExit) return;
    startCleanExit(QStringLiteral("the desktop session is ending (%1): clearing the system proxy and stopping the core")
                       .arg(QString::fromLatin1(what)));
    if (wait) waitForCleanExit();
}

}  // namespace

int afterEventLoop(int code) {
    if (!g_cleanExit) return code;
    // The client's own end, with or without its clean exit, is its choice.
    if (!g_started && app_exit::processEndAsked()) return code;
    startCleanExit(QStringLiteral("the event loop ended before the client's clean exit: running it now"));
    waitForCleanExit();
    return code;
}

void resetForTesting() {
    g_started = false;
    g_ended = false;
}

}  // namespace exit_signals

#ifdef Q_OS_WIN
#include "platform/windows/session_end_window.h"

#include <QAbstractNativeEventFilter>

#include <windows.h>

namespace exit_signals {
namespace {

std::function<void()>* g_onRequest = nullptr;

// Runs on a thread the system makes for the event; the request crosses to the event loop.
// Returning TRUE for a closing console would only buy the few seconds Windows allows, so
// the close and log-off events are left to their default.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { (*g_onRequest)(); }, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

void install(std::function<void()> onRequest) {
    if (g_onRequest) return;
    g_onRequest = new std::function<void()>(std::move(onRequest));
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

namespace {

void* g_sessionWindow = nullptr;

// Windows tells every top-level window of the client, Qt's own among them, and Qt answers
// the end of the session on its windows by quitting the event loop. On those it gets the
// answer the client's own window gives: only once the clean exit has ended.
class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_ENDSESSION || !msg->wParam) return false;
        endOfSession((msg->lParam & ENDSESSION_LOGOFF) ? "log-off" : "shut-down", true);
        if (result) *result = 0;
        return true;
    }
};

}  // namespace

void installSessionEnd(std::function<QCoro::Task<void>()> cleanExit) {
    if (g_cleanExit) return;
    g_cleanExit = new std::function<QCoro::Task<void>()>(std::move(cleanExit));
    // Windows may end the process once the window answers: the answer waits for the exit.
    g_sessionWindow = win_session_end::createWindow([](const char* reason) { endOfSession(reason, true); });
    if (!g_sessionWindow) kLog.warning(QStringLiteral("no session-end window (error %1)").arg(GetLastError()));
    if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(new SessionEndFilter);
}

void* sessionWindow() { return g_sessionWindow; }

}  // namespace exit_signals

#else
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace exit_signals {
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here.
    [[maybe_unused]] const auto n = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

void install(std::function<void()> onRequest) {
    if (g_pipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onRequest = std::move(onRequest)] {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(g_pipe[1], &byte, 1);
        onRequest();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void installSessionEnd(std::function<QCoro::Task<void>()> cleanExit) {
    if (g_cleanExit) return;
    g_cleanExit = new std::function<QCoro::Task<void>()>(std::move(cleanExit));
    // The session manager asks for the data at log-off and shut-down only (a checkpoint asks
    // for the state alone), and ends the client by a signal later: the clean exit starts now.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { endOfSession("log-off", false); });
}

}  // namespace exit_signals
#endif
