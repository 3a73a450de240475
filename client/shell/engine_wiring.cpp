#include "shell/engine_wiring.h"

#include "models/chain_proxy.h"
#include "models/routing_rule.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/traffic_monitor.h"

namespace engine_wiring {
namespace {

class EngineParts final : public engine_links::EngineLinks {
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
    QCoro::Task<NodeList> loadRoutingRulesForConfig() override { co_return co_await RoutingRuleStore::loadForConfig(); }
    QCoro::Task<NodeList> loadChainProxiesForConfig() override { co_return co_await ChainProxyStore::loadForConfig(); }
    void startTrafficMonitor() override { TrafficMonitor::start(); }
    void stopTrafficMonitor() override { TrafficMonitor::stop(); }
};

}  // namespace

void install() {
    static EngineParts parts;
    engine_links::setLinks(&parts);
}

}  // namespace engine_wiring
