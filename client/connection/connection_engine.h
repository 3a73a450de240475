#pragma once
// What the connection asks of the engine and the services beside it: the core's running
// test, connect, reload, stop, the system proxy, the node list, the offline snapshot, the
// update check and the rule-set refresh. One small seam, so the connection's flows are driven
// in tests against a recording engine, and end to end against the real one.
#include "models/node_record.h"
#include "models/user_subscribe.h"
#include "services/offline_cache.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>

class SingboxService;

namespace connection_engine {

class Engine {
public:
    virtual ~Engine() = default;

    // The core lifecycle (every failure reaches the caller).
    virtual QCoro::Task<bool> isRunning() = 0;
    virtual QCoro::Task<void> connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts) = 0;
    virtual QCoro::Task<void> reloadRunningCore(NodeList nodes, bool tun) = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> setSystemProxy() = 0;
    virtual QCoro::Task<void> clearSystemProxy() = 0;

    // The subscription's nodes: the panel's list first, else the subscription URL.
    virtual QCoro::Task<NodeList> fetchNodes(QString subscriptionUrl, QString userId) = 0;

    // The offline snapshot (none of these fails).
    virtual QCoro::Task<void> saveOfflineCache(NodeList nodes, nlohmann::ordered_json subscribe) = 0;
    virtual QCoro::Task<void> clearOfflineCache() = 0;
    virtual QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() = 0;

    // The silent update check, and the rule-set refresh through the core's inbound.
    virtual QCoro::Task<void> checkForUpdate(QPointer<QObject> context, QString subscribeToken) = 0;
    virtual QCoro::Task<void> updateRuleSets(int inboundPort) = 0;

    // The running core's Clash API and the privileged service, as the selector, the node
    // selector and enhanced mode use them. By default the real services (connection_engine_clash.cpp),
    // also for an engine a test installs, so a test may run them against the core stand-in.
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> fetchGroupInfo(QString group);
    virtual QCoro::Task<void> switchNode(QString member);
    virtual QCoro::Task<std::optional<int>> measureLatency(QString member, std::chrono::milliseconds timeout);
    virtual QCoro::Task<std::optional<int>> cachedLatency(QString member);
    virtual QCoro::Task<std::optional<QString>> groupNow(QString group);
    virtual QCoro::Task<void> setClashMode(QString mode);
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> fetchClashConfig();
    virtual QCoro::Task<bool> daemonAvailable();
    virtual QCoro::Task<void> installDaemon();
    // Whether the client may bring up a TUN adapter itself, without the service (an elevated
    // client on Windows, CAP_NET_ADMIN on Linux). A native layer that cannot say lets the
    // start decide.
    virtual QCoro::Task<bool> tunStartPossible();
};

// The real services, with the core lifecycle of the client's engine.
class ServiceEngine final : public Engine {
public:
    explicit ServiceEngine(SingboxService& core) : m_core(core) {}

    QCoro::Task<bool> isRunning() override;
    QCoro::Task<void> connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts) override;
    QCoro::Task<void> reloadRunningCore(NodeList nodes, bool tun) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> setSystemProxy() override;
    QCoro::Task<void> clearSystemProxy() override;
    QCoro::Task<NodeList> fetchNodes(QString subscriptionUrl, QString userId) override;
    QCoro::Task<void> saveOfflineCache(NodeList nodes, nlohmann::ordered_json subscribe) override;
    QCoro::Task<void> clearOfflineCache() override;
    QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() override;
    QCoro::Task<void> checkForUpdate(QPointer<QObject> context, QString subscribeToken) override;
    QCoro::Task<void> updateRuleSets(int inboundPort) override;

private:
    SingboxService& m_core;
};

// The engine a test installed in place of the real services, or nullptr.
Engine* replacement();
// Installs an engine the caller keeps alive; nullptr goes back to the real one.
void setEngine(Engine* replacement);

}  // namespace connection_engine
