#include "services/singbox/engine_links.h"

#include "models/chain_proxy.h"
#include "models/routing_rule.h"
#include "services/singbox/singbox_binary.h"
#include "services/traffic_monitor.h"

namespace engine_links {
namespace {

class EngineParts final : public EngineLinks {
public:
    QCoro::Task<QVariant> channelStart(QVariantMap arguments) override {
        co_return co_await native_channel::channel().invokeMethod(QStringLiteral("start"), arguments);
    }
    QCoro::Task<void> channelStop() override {
        co_await native_channel::channel().invokeMethod(QStringLiteral("stop"));
    }
    QCoro::Task<QVariant> channelIsRunning() override {
        co_return co_await native_channel::channel().invokeMethod(QStringLiteral("isRunning"));
    }
    QCoro::Task<void> channelQuitting() override {
        co_await native_channel::channel().invokeMethod(QStringLiteral("quitting"));
    }
    QCoro::Task<QString> resolveRunnableBinaryPath() override {
        co_return co_await SingboxBinary::resolveRunnableBinaryPath();
    }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool force) override {
        co_await SingboxBinary::ensureBinaryFromAssetsIfMissing(force);
    }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return co_await RoutingRuleStore::loadForConfig(); }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return co_await ChainProxyStore::loadForConfig(); }
    void startTrafficMonitor() override { TrafficMonitor::start(); }
    void stopTrafficMonitor() override { TrafficMonitor::stop(); }
};

EngineLinks* g_links = nullptr;

}  // namespace

EngineLinks& links() {
    static EngineParts parts;
    return g_links ? *g_links : parts;
}

void setLinks(EngineLinks* l) { g_links = l; }

}  // namespace engine_links
