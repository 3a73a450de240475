#pragma once
// The native layer as the screen tests give it to the engine: the core stand-in as a child
// process. With `storedLists` the engine gets the stored routing rules and chain proxies, as
// the application's own wiring hands them over; otherwise none.
#include "services/chain_proxy_store.h"
#include "services/routing_rule_store.h"
#include "services/singbox/engine_links.h"

#include <QProcess>
#include <QVariantMap>

#include <csignal>
#include <memory>

namespace test_support {

class StandInLinks final : public engine_links::EngineLinks {
public:
    QString binary;
    bool storedLists = false;
    std::unique_ptr<QProcess> core;

    ~StandInLinks() override { kill(); }
    void kill() {
        if (core && core->state() != QProcess::NotRunning) {
            core->kill();
            core->waitForFinished(3000);
        }
    }
    QCoro::Task<QVariant> channelStart(QVariantMap args) override {
        kill();
        core = std::make_unique<QProcess>();
        core->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        core->start(args["binaryPath"].toString(), {"run", "-c", args["configPath"].toString()});
        if (!core->waitForStarted(5000))
            throw engine_links::ChannelError(native_channel::kStartRefused, "core not started");
        co_return QVariant(true);
    }
    QCoro::Task<void> channelStop() override {
        if (core && core->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(core->processId()), SIGINT);
            core->waitForFinished(3000);
        }
        kill();
        co_return;
    }
    QCoro::Task<QVariant> channelIsRunning() override {
        co_return QVariant(core && core->state() == QProcess::Running);
    }
    QCoro::Task<void> channelQuitting() override { co_return; }
    // A copy: GCC 12 moves from a member named in co_return.
    QCoro::Task<QString> resolveRunnableBinaryPath() override { co_return QString(binary); }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override { co_return; }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override {
        if (!storedLists) co_return JsonList{};
        co_return co_await RoutingRuleStore::loadForConfig();
    }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override {
        if (!storedLists) co_return JsonList{};
        co_return co_await ChainProxyStore::loadForConfig();
    }
    void startTrafficMonitor(std::function<void()>) override {}
    void stopTrafficMonitor() override {}
};

}  // namespace test_support
