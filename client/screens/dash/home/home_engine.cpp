/*
 * Puts the core, system proxy, subscription, offline cache, update check and rule sets behind the
 * one HomeEngine interface. Callers take engine() and await its methods; each passes straight on
 * to a service function, and its result or exception comes back through the same await. setEngine
 * puts another implementation in place of the services.
 */
#include "home_engine.h"

#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/singbox_subscription.h"
#include "services/update_checker.h"

namespace home_engine {
namespace {

class ServiceEngine final : public HomeEngine {
public:
    QCoro::Task<bool> isRunning() override { co_return co_await SingboxService::isRunning(); }
    // Arguments come by value because a coroutine keeps its parameters in its own frame; a
    // reference could outlive the caller's object across a suspension.
    QCoro::Task<void> connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts) override {
        co_await SingboxService::connectWithNodes(std::move(nodes), tun, reuseCurrentPorts);
    }
    QCoro::Task<void> reloadRunningCore(NodeList nodes, bool tun) override {
        co_await SingboxService::reloadRunningCore(std::move(nodes), tun);
    }
    QCoro::Task<void> stop() override { co_await SingboxService::stop(); }
    QCoro::Task<void> setSystemProxy() override { co_await SingboxService::setSystemProxy(); }
    QCoro::Task<void> clearSystemProxy() override { co_await SingboxService::clearSystemProxy(); }
    QCoro::Task<NodeList> fetchNodes(QString subscriptionUrl, QString userId) override {
        co_return co_await SingboxSubscription::fetchNodes(std::move(subscriptionUrl), std::move(userId));
    }
    QCoro::Task<void> saveOfflineCache(NodeList nodes, nlohmann::ordered_json subscribe) override {
        co_await OfflineCache::save(std::move(nodes), std::move(subscribe));
    }
    QCoro::Task<void> clearOfflineCache() override { co_await OfflineCache::clear(); }
    QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() override {
        co_return co_await OfflineCache::load();
    }
    QCoro::Task<void> checkForUpdate(QPointer<QObject> context, QString subscribeToken) override {
        co_await UpdateChecker::check(std::move(context), std::move(subscribeToken));
    }
    QCoro::Task<void> updateRuleSets(int inboundPort) override {
        co_await SingboxBinary::updateRuleSetsViaProxy(inboundPort);
    }
};

// Null means that the built-in services answer.
HomeEngine* g_engine = nullptr;

}  // namespace

// The choice is made at each call, so a reference kept from before setEngine still leads to the
// former engine.
HomeEngine& engine() {
    static ServiceEngine services;
    return g_engine ? *g_engine : services;
}

// Ownership stays with the caller: the replacement must live until it is replaced and its running
// calls have ended. Passing null brings the services back.
void setEngine(HomeEngine* replacement) { g_engine = replacement; }

}  // namespace home_engine
