/*
 * Stands in for the process-wide connection engine and keeps a small model of the core in running:
 * a successful start sets it, a successful stop clears it, and isRunning reports it. Operations
 * are recorded before their failure flag is checked, so a failed attempt is visible too. Connect
 * and reload share one private step that handles holding, failing and succeeding. Without a
 * scripted node list, fetching falls through to the real subscription code.
 */
#pragma once
// The home screen's engine for tests: records every call ("isRunning", "connect 3 tun=0",
// "reload 3 tun=0", "stop", "setProxy", "clearProxy", "save 3", "clearCache", "load",
// "update <token>", "rulesets <port>") and answers as told. Installed for its lifetime.
#include "connection/connection_engine.h"
#include "connection/singbox_subscription.h"
#include "services/i18n.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/singbox_service.h"

#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

class FakeHomeEngine : public connection_engine::Engine {
public:
    // Registers this object globally, and the destructor clears the registration instead of
    // restoring an earlier one. Two instances must therefore not overlap: the first to be
    // destroyed would leave the other unregistered.
    FakeHomeEngine() { connection_engine::setEngine(this); }
    ~FakeHomeEngine() override { connection_engine::setEngine(nullptr); }
    // A copy would not register itself, yet its destructor would still remove the registered
    // engine.
    FakeHomeEngine(const FakeHomeEngine&) = delete;
    FakeHomeEngine& operator=(const FakeHomeEngine&) = delete;

    QStringList calls;
    // What isRunning answers, or that it fails.
    bool running = false;
    bool isRunningFails = false;
    bool connectFails = false;
    // Starts fail as a core that refuses its configuration does, with this line.
    std::optional<QString> refusal;
    bool reloadFails = false;
    bool setProxyFails = false;
    bool clearProxyFails = false;
    bool stopFails = false;
    // Connects and reloads wait while this is set (on the event loop, in real time).
    bool holdStarts = false;
    // The node list fetchNodes yields; nothing: the real fetch (panel list, then download).
    std::optional<NodeList> nodes;
    bool fetchFails = false;
    QStringList fetchedUrls;
    std::optional<OfflineSnapshot> snapshot;
    // Set only by a connect or reload that succeeds, so after a failure it still holds the earlier
    // list.
    NodeList lastStarted;

    // Matches by prefix: "connect" counts every connect, and "connect 3" would count "connect 30
    // tun=0" as well. End the number with a space to be exact.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QCoro::Task<bool> isRunning() override {
        calls << QStringLiteral("isRunning");
        if (isRunningFails) throw std::runtime_error("channel gone");
        co_return running;
    }
    QCoro::Task<void> connectWithNodes(NodeList list, bool tun, bool reuse) override {
        // Three nodes with TUN and reuse are recorded as "connect 3 tun=1 reuse". The size is read
        // here because the list is moved away on the next line.
        calls << QStringLiteral("connect %1 tun=%2%3").arg(list.size()).arg(int(tun)).arg(reuse ? " reuse" : "");
        co_await started(std::move(list), connectFails);
    }
    QCoro::Task<void> reloadRunningCore(NodeList list, bool tun) override {
        calls << QStringLiteral("reload %1 tun=%2").arg(list.size()).arg(int(tun));
        co_await started(std::move(list), reloadFails);
    }
    QCoro::Task<void> stop() override {
        calls << QStringLiteral("stop");
        // A failed stop leaves running as it was, like a core that is still up.
        if (stopFails) throw std::runtime_error("stop failed");
        running = false;
        co_return;
    }
    QCoro::Task<void> setSystemProxy() override {
        calls << QStringLiteral("setProxy");
        if (setProxyFails) throw std::runtime_error("proxy setting locked");
        co_return;
    }
    QCoro::Task<void> clearSystemProxy() override {
        calls << QStringLiteral("clearProxy");
        if (clearProxyFails) throw std::runtime_error("proxy setting locked");
        co_return;
    }
    QCoro::Task<NodeList> fetchNodes(QString url, QString userId) override {
        fetchedUrls << url;
        // Failure takes precedence over a scripted list. An empty list in nodes still counts as
        // scripted and is returned as such; only an unset nodes leads to the real fetch.
        if (fetchFails) throw std::runtime_error("subscription download failed");
        if (nodes) co_return NodeList(*nodes);
        co_return co_await SingboxSubscription::fetchNodes(url, userId);
    }
    QCoro::Task<void> saveOfflineCache(NodeList list, nlohmann::ordered_json) override {
        calls << QStringLiteral("save %1").arg(list.size());
        co_return;
    }
    QCoro::Task<void> clearOfflineCache() override {
        calls << QStringLiteral("clearCache");
        co_return;
    }
    QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() override {
        calls << QStringLiteral("load");
        co_return std::optional<OfflineSnapshot>(snapshot);
    }
    QCoro::Task<void> checkForUpdate(QPointer<QObject>, QString token) override {
        calls << QStringLiteral("update ") + token;
        co_return;
    }
    QCoro::Task<void> updateRuleSets(int port) override {
        calls << QStringLiteral("rulesets %1").arg(port);
        co_return;
    }

private:
    QCoro::Task<void> started(NodeList list, bool fail) {
        // The call is already recorded when the wait begins, so a case can see a start that is
        // pending. The fail argument was fixed at the call, so changing connectFails or
        // reloadFails during the hold affects only later starts, whereas refusal is read after the
        // wait.
        while (holdStarts) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            // The timer must already be running here, since awaiting an inactive one would not
            // suspend and the loop would spin without letting events through.
            co_await tick;
        }
        // refusal alone fails nothing; it only selects which error a start that is set to fail
        // throws.
        if (fail && refusal)
            throw EngineError(EngineError::Kind::ConfigRefused,
                              i18n::tr(QStringLiteral("singbox.start_failed_detail"), {*refusal}));
        if (fail) throw std::runtime_error("core rejected the configuration");
        // Reached only after the hold and the failure checks, so a failed start keeps the previous
        // running state.
        running = true;
        lastStarted = std::move(list);
    }
};
