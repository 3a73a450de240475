/*
 * Runs the client's exit steps and ends the process, as two separate calls: cleanUp() does not end
 * the process, and endProcess() does not clean up. The tray and engine steps are installed
 * beforehand as functions, and one that is not installed is skipped. A single Progress object lets
 * overlapping cleanUp() calls share one run.
 */
#include "services/app_exit.h"

#include "platform/app_logger.h"
#include "platform/clock.h"
#include "platform/window_manager.h"
#include "services/preferences.h"

#include <QCoreApplication>
#include <QObject>
#include <QCoro/QCoroSignal>

namespace {
const app_logger::LogArea kLog("Exit");
}  // namespace

namespace app_exit {
namespace {

Operation g_engineShutdown;
Operation g_trayRemoval;
std::function<void(int)> g_processEnd;
bool g_processEndAsked = false;

class Progress : public QObject {
    Q_OBJECT

public:
    bool running = false;

signals:
    void done();
};

Progress& progress() {
    static Progress p;
    return p;
}

void logFailure(const QString& step, const std::exception& e) {
    kLog.warning(QStringLiteral("%1 failed: %2").arg(step, app_logger::redact(QString::fromUtf8(e.what()))));
}

}  // namespace

void setEngineShutdown(Operation operation) { g_engineShutdown = std::move(operation); }

void setTrayRemoval(Operation operation) { g_trayRemoval = std::move(operation); }

void setProcessEnd(std::function<void(int)> end) { g_processEnd = std::move(end); }

bool processEndAsked() { return g_processEndAsked; }

void resetForTesting() {
    g_processEndAsked = false;
    progress().running = false;
}

void endProcess(int code) {
    g_processEndAsked = true;
    // The settings changed last may still be on their way to the disk.
    Preferences::instance().waitForWrites();
    if (g_processEnd) {
        g_processEnd(code);
        return;
    }
    QCoreApplication::exit(code);
}

QCoro::Task<void> cleanUp() {
    Progress& p = progress();
    if (p.running) {
        // An overlapping caller runs no step itself; it resumes on the signal sent at the end of
        // the first run.
        co_await qCoro(&p, &Progress::done);
        co_return;
    }
    p.running = true;
    try {
        window_manager::manager().hide();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("hide window"), e);
    }
    try {
        if (g_trayRemoval) co_await g_trayRemoval();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("tray removal"), e);
    }
    if (g_engineShutdown) {
        // An engine clean-up that needs 8 s is waited for 6 s, then logged as still running, and
        // the exit goes on.
        const bool inTime = co_await app_clock::runWithin(g_engineShutdown, kShutdownLimit);
        if (!inTime) kLog.warning(QStringLiteral("engine clean-up still running after 6 s"));
    }
    // Cleared before the signal, so that a call made by a resumed waiter starts a new run instead
    // of waiting for a signal already sent.
    p.running = false;
    emit p.done();
}

}  // namespace app_exit

#include "app_exit.moc"
