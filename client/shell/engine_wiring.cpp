/*
 * Joins the engine to its neighbours: EngineParts forwards each call of the engine's link
 * interface to the native channel, the binary installer, the stores or the traffic monitor, and
 * holds no state of its own. install hands that object to engine_links and makes the Clash API ask
 * the given engine for its address.
 */
#include "shell/engine_wiring.h"

#include "services/chain_proxy_store.h"
#include "services/routing_rule_store.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/traffic_monitor.h"

#include <QPointer>

namespace engine_wiring {
namespace {

class EngineParts final : public engine_links::EngineLinks {
public:
    // The map is taken by value, so the coroutine frame owns it and the caller's copy may go while
    // the call is suspended.
    QCoro::Task<QVariant> channelStart(QVariantMap arguments) override {
        // A named local lives in the frame until the awaited call has finished, which a temporary
        // inside a helper would not; the channel calls below do the same.
        const QString method = QStringLiteral("start");
        co_return co_await native_channel::channel().invokeMethod(method, arguments);
    }
    QCoro::Task<void> channelStop() override {
        const QString method = QStringLiteral("stop");
        const QVariantMap none;
        co_await native_channel::channel().invokeMethod(method, none);
    }
    QCoro::Task<QVariant> channelIsRunning() override {
        const QString method = QStringLiteral("isRunning");
        const QVariantMap none;
        co_return co_await native_channel::channel().invokeMethod(method, none);
    }
    QCoro::Task<void> channelQuitting() override {
        const QString method = QStringLiteral("quitting");
        const QVariantMap none;
        co_await native_channel::channel().invokeMethod(method, none);
    }
    QCoro::Task<QString> resolveRunnableBinaryPath() override {
        co_return co_await SingboxBinary::resolveRunnableBinaryPath();
    }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool force) override {
        co_await SingboxBinary::ensureBinaryFromAssetsIfMissing(force);
    }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return co_await RoutingRuleStore::loadForConfig(); }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return co_await ChainProxyStore::loadForConfig(); }
    void watchCoreExit(native_channel::NativeChannel::CoreExitHandler handler) override {
        native_channel::channel().setCoreExitHandler(std::move(handler));
    }
    void startTrafficMonitor(std::function<void()> streamEnded) override {
        TrafficMonitor::start(std::move(streamEnded));
    }
    void stopTrafficMonitor() override { TrafficMonitor::stop(); }
};

}  // namespace

void install(SingboxService& engine) {
    // setLinks receives only an address, so the object has to outlive this call; being static, it
    // is also the same one on each later install.
    static EngineParts parts;
    engine_links::setLinks(&parts);
    // The Clash API listens where the lifecycle put the current core.
    QPointer<SingboxService> current(&engine);
    // The address is read from the engine at each query, so a change shows at once. The lambda
    // holds a QPointer, not a reference: once the engine is destroyed the answer is an empty
    // string.
    SingboxClashApi::setAddressSource([current] { return current ? current->clashApiAddress() : QString(); });
}

}  // namespace engine_wiring
