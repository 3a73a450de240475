#include "shell/exit_signals.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QCoreApplication>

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

}  // namespace exit_signals

#else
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

}  // namespace exit_signals
#endif
