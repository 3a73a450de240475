// The exit clean-up clears the system proxy before it stops the core: a proxy left pointing
// at a core that has already ended cuts the user off.
#include "services/singbox/singbox_service.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/journal_links.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(ExitCleanup, ProxyClearedBeforeTheCoreStops) {
    TempAppDir appDir;
    FakeProcessRunner runner;
    QStringList journal;
    FakeSystemProxy proxy(&journal);
    proxy.desktop = {true, {QStringLiteral("127.0.0.1:12450")}};  // the client's own
    proxy.clearDelayMs = 80;
    JournalLinks links(journal);
    SingboxService core;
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

}  // namespace
