#pragma once
// What the tests of the proxy settings page and the two list editors share: their own
// support folder and service folder, toasts that can be read back, a clean route stack, and
// page states whose view of the running core the test scripts.
#include "connection/connection.h"
#include "platform/app_logger.h"
#include "platform/clock.h"
#include "services/i18n.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_app_dir.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace settings_test {

// A page state whose running check and restart answer from the test. Answers are read
// before any wait, so a page that goes away meanwhile is never touched again.
template <typename Base>
class Scripted : public Base {
public:
    using Base::Base;

    bool running = false;
    bool runningThrows = false;
    bool restartAnswer = true;
    bool restartThrows = false;
    // A restart that takes this long (on the installed clock).
    std::chrono::milliseconds restartTakes{0};
    // Set by the restart: what the running check answers once it has happened.
    std::optional<bool> runningAfterRestart;
    int runningChecks = 0;
    int restarts = 0;

protected:
    QCoro::Task<bool> coreIsRunning() override {
        ++runningChecks;
        const bool fails = runningThrows;
        const bool answer = running;
        if (fails) throw std::runtime_error("channel gone");
        co_return answer;
    }
    QCoro::Task<bool> restartCore() override {
        ++restarts;
        const bool fails = restartThrows;
        const bool answer = restartAnswer;
        const auto takes = restartTakes;
        if (runningAfterRestart) running = *runningAfterRestart;
        if (takes.count() > 0) co_await app_clock::sleep(takes);
        if (fails) throw std::runtime_error("restart failed");
        co_return answer;
    }
};

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() = default;
    // The engine made with these options (ports of the test's own).
    explicit SettingsFixture(SingboxService::Options engine) : m_core(engine) {}

    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        ASSERT_TRUE(m_programData.isValid());
        m_savedProgramData = qgetenv("ProgramData");
        qputenv("ProgramData", m_programData.path().toUtf8());
        SingboxDaemon::clearAvailabilityCache();
        engine_scope::attach(screen, &m_core);
        engine_scope::attachConnection(screen, &m_connection);
        ToastOverlay::attach(&screen, &toasts);
        // Sheet states live under the presenter, outside any window.
        ToastOverlay::attach(&SheetPresenter::instance(), &toasts);
        Navigator::instance().replaceAll(Route::Dashboard);
        ManualClock::settle();
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        ToastOverlay::attach(&screen, nullptr);
        ToastOverlay::attach(&SheetPresenter::instance(), nullptr);
        qputenv("ProgramData", m_savedProgramData);
        SingboxDaemon::clearAvailabilityCache();
    }

    QString serviceDir() const { return m_programData.path() + "/" + SingboxDaemon::serviceName(); }

    // "success: text", "error: text", ... of every toast shown, oldest first.
    QStringList shownToasts() const {
        QStringList out;
        for (int i = 0; i < toasts.rowCount(); ++i) {
            const QString kind = toasts.data(toasts.index(i), ToastOverlay::KindRole).toString().section('.', 1);
            out << kind + ": " + toasts.data(toasts.index(i), ToastOverlay::MessageRole).toString();
        }
        return out;
    }
    // The toasts shown since the last call.
    QStringList newToasts() {
        const QStringList all = shownToasts();
        const QStringList fresh = all.mid(m_seenToasts);
        m_seenToasts = static_cast<int>(all.size());
        return fresh;
    }
    static QString ok(const QString& key, const QStringList& args = {}) { return "success: " + i18n::tr(key, args); }
    static QString err(const QString& key, const QStringList& args = {}) { return "error: " + i18n::tr(key, args); }

    static Sheet* topSheet() { return SheetPresenter::instance().topSheet(); }

    TempAppDir dir;
    QTemporaryDir m_programData;
    QByteArray m_savedProgramData;
    // The client's engine, for the pages made below the screen.
    SingboxService m_core;
    Connection m_connection{m_core};
    QObject screen;
    ToastOverlay toasts;
    int m_seenToasts = 0;
};

}  // namespace settings_test
