// The exit clean-up clears the system proxy before it stops the core: a proxy left pointing
// at a core that has already ended cuts the user off.
#include "services/singbox/engine_links.h"
#include "services/singbox/singbox_service.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

namespace {

class JournalLinks : public engine_links::EngineLinks {
public:
    explicit JournalLinks(QStringList& journal) : m_journal(journal) { engine_links::setLinks(this); }
    ~JournalLinks() override { engine_links::setLinks(nullptr); }

    QCoro::Task<QVariant> channelStart(QVariantMap) override { co_return QVariant(true); }
    QCoro::Task<void> channelStop() override {
        m_journal << QStringLiteral("stop");
        co_return;
    }
    QCoro::Task<QVariant> channelIsRunning() override { co_return QVariant(false); }
    QCoro::Task<void> channelQuitting() override { co_return; }
    QCoro::Task<QString> resolveRunnableBinaryPath() override { co_return QString(); }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override { co_return; }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return JsonList{}; }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return JsonList{}; }
    void startTrafficMonitor() override {}
    void stopTrafficMonitor() override {}

private:
    QStringList& m_journal;
};

TEST(ExitCleanup, ProxyClearedBeforeTheCoreStops) {
    TempAppDir appDir;
    FakeProcessRunner runner;
    QStringList journal;
    FakeSystemProxy proxy(&journal);
    proxy.clearDelayMs = 80;
    JournalLinks links(journal);
    task_wait::run(SingboxService::shutdownForExit());
    EXPECT_EQ(journal, QStringList({"clear", "cleared", "stop"}));

    // A clear that fails still lets the core stop afterwards.
    journal.clear();
    proxy.failClear = true;
    task_wait::run(SingboxService::shutdownForExit());
    EXPECT_EQ(journal, QStringList({"clear", "cleared", "stop"}));
    const QString report = Preferences::instance().getString(QStringLiteral("last_exit_report")).value_or(QString());
    EXPECT_TRUE(report.contains(QStringLiteral("proxy "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("FAILED(proxy setting locked)"))) << report.toStdString();
}

}  // namespace
