/*
 * Passes the core's lifecycle and system proxy calls to the SingboxService held by reference, and
 * the node fetch, offline snapshot, update check and rule-set refresh to the static functions of
 * their own services. Each coroutine awaits its service to the end and catches nothing, so an
 * exception from below reaches whoever awaits the engine. Beside that class, one process-wide
 * pointer holds a substitute engine, which setEngine writes and replacement() reads.
 */
#include "connection/connection_engine.h"

#include "connection/singbox_subscription.h"
#include "connection/update_checker.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include <nlohmann/json.hpp>

namespace connection_engine {
namespace {

// A plain pointer with no lock, so it must not be written while another thread reads it.
Engine* g_engine = nullptr;

}  // namespace

QCoro::Task<bool> ServiceEngine::isRunning() { co_return co_await m_core.isRunning(); }
// The list is a by-value parameter, so it lives in the coroutine frame and the caller's own may go
// away during the await. The move gives it up; nodes must not be read afterwards.
QCoro::Task<void> ServiceEngine::connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts) {
    co_await m_core.connectWithNodes(std::move(nodes), tun, reuseCurrentPorts);
}
QCoro::Task<void> ServiceEngine::reloadRunningCore(NodeList nodes, bool tun) {
    co_await m_core.reloadRunningCore(std::move(nodes), tun);
}
QCoro::Task<void> ServiceEngine::stop() { co_await m_core.stop(); }
QCoro::Task<void> ServiceEngine::setSystemProxy() { co_await m_core.setSystemProxy(); }
QCoro::Task<void> ServiceEngine::clearSystemProxy() { co_await m_core.clearSystemProxy(); }
QCoro::Task<NodeList> ServiceEngine::fetchNodes(QString subscriptionUrl, QString userId) {
    co_return co_await SingboxSubscription::fetchNodes(std::move(subscriptionUrl), std::move(userId));
}
QCoro::Task<void> ServiceEngine::saveOfflineCache(NodeList nodes, nlohmann::ordered_json subscribe) {
    co_await OfflineCache::save(std::move(nodes), std::move(subscribe));
}
QCoro::Task<void> ServiceEngine::clearOfflineCache() { co_await OfflineCache::clear(); }
QCoro::Task<std::optional<OfflineSnapshot>> ServiceEngine::loadOfflineCache() {
    co_return co_await OfflineCache::load();
}
QCoro::Task<void> ServiceEngine::checkForUpdate(QPointer<QObject> context, QString subscribeToken) {
    co_await UpdateChecker::check(std::move(context), std::move(subscribeToken));
}
QCoro::Task<void> ServiceEngine::updateRuleSets(int inboundPort) {
    co_await SingboxBinary::updateRuleSetsViaProxy(inboundPort);
}

Engine* replacement() { return g_engine; }

void setEngine(Engine* replacement) { g_engine = replacement; }

}  // namespace connection_engine
