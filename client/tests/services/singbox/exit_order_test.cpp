// The exit clean-up clears the system proxy before it stops the core: a proxy left pointing
// at a core that has already ended cuts the user off.
#include "services/app_exit.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/journal_links.h"
#include "support/manual_clock.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// The engine over a recording proxy and links that write to one journal, so the order of the
// proxy's clear and the core's stop shows; the desktop setting is the client's own.
struct ExitRig {
    ExitRig() { proxy.desktop = {true, {QStringLiteral("127.0.0.1:12450")}}; }

    TempAppDir appDir;
    FakeProcessRunner runner;
    QStringList journal;
    FakeSystemProxy proxy{&journal};
    JournalLinks links{journal};
    SingboxService core;
};

TEST(ExitCleanup, ProxyClearedBeforeTheCoreStops) {
    ExitRig rig;
    QStringList& journal = rig.journal;
    FakeSystemProxy& proxy = rig.proxy;
    SingboxService& core = rig.core;
    proxy.clearDelayMs = 80;
    task_wait::run(core.shutdownForExit());
    EXPECT_EQ(journal, QStringList({"clear", "cleared", "stop"}));

    // A clear that fails still lets the core stop afterwards.
    journal.clear();
    proxy.desktop = {true, {QStringLiteral("127.0.0.1:12450")}};
    proxy.failClear = true;
    task_wait::run(core.shutdownForExit());
    EXPECT_EQ(journal, QStringList({"clear", "cleared", "stop"}));
    const QString report = Preferences::instance().getString(QStringLiteral("last_exit_report")).value_or(QString());
    EXPECT_TRUE(report.contains(QStringLiteral("proxy "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("FAILED(proxy setting locked)"))) << report.toStdString();
}

// Every step hangs (the native layer's quitting notice, the proxy's clear, the core's stop):
// the steps still run in series, each is cut at its limit, the report is stored and the
// exit ends before the 6 s it waits for the engine. The hanging steps wait on a clock that
// only the test moves, so they end when the test lets them.
TEST(ExitCleanup, EveryStepHangingStillEndsInTimeWithTheReportWritten) {
    ManualClock held;
    ExitRig rig;
    QStringList& journal = rig.journal;
    SingboxService& core = rig.core;
    rig.proxy.clearDelayMs = 60000;
    rig.links.hangMs = 60000;
    Preferences::instance().remove(QStringLiteral("last_exit_report"));
    app_exit::setEngineShutdown([&core] { return core.shutdownForExit(); });
    QElapsedTimer elapsed;
    elapsed.start();
    task_wait::run(app_exit::cleanUp());
    const qint64 took = elapsed.elapsed();
    app_exit::setEngineShutdown(nullptr);

    // The steps' limits add up to less than the exit's 6 s (a static_assert of the engine
    // holds them to it); here the bound tells a cut step from one that is waited out (a
    // minute).
    EXPECT_LT(took, 30000);
    EXPECT_GE(took, SingboxService::kQuittingLimitMs + SingboxService::kProxyStepLimitMs +
                        SingboxService::kCoreStepLimitMs - 50);
    EXPECT_EQ(journal, QStringList({"clear", "stop"})) << "the proxy is cleared before the core is stopped";
    const QString report = Preferences::instance().getString(QStringLiteral("last_exit_report")).value_or(QString());
    EXPECT_TRUE(report.contains(QStringLiteral("proxy 2")) &&
                report.contains(QStringLiteral("FAILED(timed out after 2000ms)")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("FAILED(timed out after 2500ms)"))) << report.toStdString();

    // The hung operations end now, while what they use is still there.
    held.advance(std::chrono::milliseconds(60000));
    ManualClock::settle();
    EXPECT_EQ(journal, QStringList({"clear", "stop", "cleared"}));
}

}  // namespace
