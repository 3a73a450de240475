#pragma once
// The client's connection: the subscription and its nodes, the core they run in, the selector
// group of that core with its latencies, the two routing switches, the offline snapshot with
// its reconnect attempts, and what the tray asks for. One per session, made after the engine
// and gone before it, so all of it works while no screen is shown; the home screen's state
// classes are views over it. Its flows:
//   connection.cpp           creation, the subscription fetch, node application by the
//                            node-set fingerprint, following a lost core, the retry
//   connection_selector.cpp  the selector polling after every start, the node choice, the
//                            latencies and the members groups use, the tray's copy of them
//   connection_switches.cpp  the system proxy, enhanced mode and the service offer
//   connection_offline.cpp   the offline snapshot and the reconnect attempts
// Every change goes out through the signal of its area, then changed().
#include "connection/connection_engine.h"
#include "models/node_record.h"
#include "models/user_subscribe.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ConnectionApplyGate;
class SingboxService;

class Connection : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // Why the core does not run (the engine's translated words), while the phase is failed.
    Q_PROPERTY(QString failure READ engineFailureText NOTIFY phaseChanged)
    Q_PROPERTY(bool hasSubscribe READ hasSubscribe NOTIFY subscriptionChanged)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY nodesChanged)
    Q_PROPERTY(QString selectedNode READ selectedNodeText NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selectorMembers READ selectorMembers NOTIFY selectionChanged)
    Q_PROPERTY(bool latencyLoading READ latencyLoading NOTIFY latenciesChanged)
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY switchesChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY offlineChanged)

public:
    // What the core is doing, for the cards: the first subscription load, a start or reload
    // under way, running, not running for a reason, or not running with nothing to say.
    enum class Phase { idle, loading, starting, connected, failed };
    Q_ENUM(Phase)
    enum class Area { phase, subscription, nodes, selection, latencies, switches, offline };

    // Asks whether to install the privileged service (true: install, false or nothing: not
    // now); the session presents the sheet for it.
    using InstallOffer = std::function<QCoro::Task<std::optional<bool>>()>;

    explicit Connection(SingboxService& core, QObject* parent = nullptr);
    ~Connection() override;

    // A home screen opened (after every sign-in): the state starts afresh, as it did before
    // the first fetch, and the saved node, the subscription fetch and the check for a core
    // already running begin. From then on an order this client saw paid reads the
    // subscription again (it renews the plan or the traffic shown).
    void open();
    // The tray's three requests reach this connection from now on.
    void listenToTray();
    void setInstallOffer(InstallOffer offer) { m_installOffer = std::move(offer); }

    // ---- reading ----
    Phase phase() const;
    bool loading() const { return m_loading; }
    bool hasError() const { return m_error.has_value(); }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<QString>& error() const { return m_error; }
    bool hasSubscribe() const { return m_subscribe.has_value(); }
    bool hasPlan() const { return m_subscribe && m_subscribe->planId; }
    const std::optional<SubscribeData>& subscribe() const { return m_subscribe; }
    const NodeList& nodes() const { return m_nodes; }
    int nodeCount() const { return int(m_nodes.size()); }
    const std::optional<QString>& appliedFingerprint() const { return m_appliedFingerprint; }
    bool connected() const { return m_connected; }
    bool starting() const { return m_starting; }
    bool hasEngineFailure() const { return m_engineFailure.has_value(); }
    QString engineFailureText() const { return m_engineFailure.value_or(QString()); }
    const std::optional<QString>& engineFailure() const { return m_engineFailure; }
    // Not connected with a plan, and nothing under way: a failed start or no nodes to start.
    bool canRetryConnect() const;
    // Traffic is routed into the core: a switch on over a core that runs or is on its way.
    bool connectedNow() const { return (m_connected || m_starting) && (m_systemProxy || tunEnabled()); }
    bool refreshSpinning() const { return m_refreshSpinning; }
    const std::optional<QDateTime>& lastFetchAt() const { return m_lastFetchAt; }
    // The client's engine: its core, ports and mode.
    SingboxService& core() const { return *m_core; }
    // What the flows ask of the engine and the services beside it: a test's replacement, else
    // the real services over core(). A flow holds it while it runs.
    std::shared_ptr<connection_engine::Engine> services() const;

    // ---- the subscription and the core (connection.cpp) ----
    // The subscription, its nodes, the offline snapshot, the update check and the core. Only
    // the newest of overlapping fetches applies its reply.
    QCoro::Task<void> fetchSubscribe();
    // Keeps, reloads or connects the core for a node list (one application at a time).
    QCoro::Task<void> applyNodes(NodeList nodes, SubscribeData subscribe);
    // Every field that goes into a node's outbound, order-insensitive; names left out.
    static QString fingerprintOf(const NodeList& nodes);
    // The subscription URL with the build's suffix: a suffix that starts a further query
    // parameter ("&flag=...") opens the query with "?" on a URL that has none.
    static QString withSuffix(const QString& url, const QString& suffix);
    // Adopts a core that already runs when a home screen opens.
    QCoro::Task<void> syncConnectionStatus();
    // The retry: the known nodes applied again, or a fetch when there are none.
    QCoro::Task<void> retryConnect();
    // The core is not running, for this reason (already translated): shown with the retry.
    void showEngineFailure(const QString& reason);
    // The engine lost the core that ran (it ended by itself): not connected, with the reason.
    void onCoreLost(const QString& reason);
    // After a failed start or reload: asks whether a core runs and follows it (not connected,
    // no proxy on a dead port).
    QCoro::Task<void> followCoreAfterFailure();
    // The same when nothing was asked of the core (a check found it gone): with its reason.
    QCoro::Task<void> followCoreGone();

    // ---- offline mode (connection_offline.cpp) ----
    // The offline snapshot in place of the fetch: its subscription and nodes, the reconnect
    // attempts.
    QCoro::Task<void> applyOfflineSnapshot();
    QCoro::Task<void> tryReconnect(bool manual = false);
    void startReconnectTimer();
    void stopReconnectTimer();
    bool hasReconnectTimer() const { return m_reconnectTimer != nullptr; }
    bool reconnecting() const { return m_reconnecting; }
    const std::optional<QDateTime>& offlineCachedAt() const { return m_offlineCachedAt; }

    // ---- the selector group (connection_selector.cpp) ----
    int selectorEpoch() const { return m_selectorEpoch; }
    const std::optional<QString>& selectedNode() const { return m_selectedNode; }
    bool hasSelectedNode() const { return m_selectedNode.has_value(); }
    QString selectedNodeText() const { return m_selectedNode.value_or(QString()); }
    QStringList selectorMembers() const { return m_selectorMembers; }
    const QHash<QString, std::optional<int>>& latencies() const { return m_latencies; }
    const QHash<QString, QString>& groupNows() const { return m_groupNows; }
    bool latencyLoading() const { return m_latencyLoading; }
    // The selector polling after a start still runs (it gives up after its attempts).
    bool selectorPolling() const { return m_pollingEpoch != 0; }
    // The last polling gave up without an answer: the members could not be read.
    bool selectorFailed() const { return m_selectorFailed; }
    // The last known delay of a member in ms; -1 when not measured or unreachable.
    int latencyOf(const QString& member) const;
    // The member a group currently uses; empty when unknown.
    QString groupNowOf(const QString& member) const { return m_groupNows.value(member); }
    static bool isGroupTag(const QString& member);
    // Delays measured outside the polling (the node selector's speed test).
    void setLatencies(const QHash<QString, std::optional<int>>& latencies);
    // Groups' members in use measured outside the polling; groups not named keep theirs.
    void mergeGroupNows(const QHash<QString, QString>& groupNows);
    // The core behind every loop now running has gone or is being replaced: they all end.
    void endLoops() { ++m_selectorEpoch; }
    QCoro::Task<void> fetchSelectorInfo();
    QCoro::Task<void> fetchCachedLatencies(QStringList members, int epoch);
    QCoro::Task<void> fetchGroupNows(int epoch);
    // The user chose this member (the node selector): shown and kept once the core has
    // taken it (or when no core runs); a refused switch keeps the choice before it.
    QCoro::Task<void> onNodeSelected(QString member);
    // The tray switched the core itself.
    void onTrayNodeSwitched(const QString& member);
    void syncTrayState();

    // ---- the switches (connection_switches.cpp) ----
    bool systemProxy() const { return m_systemProxy; }
    // Enhanced (TUN) mode wanted for the current and the next core.
    bool tunEnabled() const;
    bool tunToggling() const { return m_tunToggling; }
    // The proxy as it now is, set elsewhere (the tray, the engine clearing it).
    void setSystemProxy(bool on);
    QCoro::Task<void> toggleHttpProxy();
    // Restarts the core in the other mode; a refused start brings the previous one back, or
    // leaves the reason with the retry when that fails too. The proxy switch keeps its state.
    QCoro::Task<void> toggleTunMode();
    // Where enhanced mode stands with the privileged service.
    enum class ServiceOffer { available, installed, declined, notOffered, installFailed };
    QCoro::Task<ServiceOffer> promptInstallDaemonIfNeeded();
    // The toast of a failed enhanced-mode switch, chosen by the engine error's kind.
    static QString tunFailureMessage(const std::exception& error);

signals:
    void phaseChanged();
    void subscriptionChanged();
    void nodesChanged();
    void selectionChanged();
    void latenciesChanged();
    void switchesChanged();
    void offlineChanged();
    // After any of the above.
    void changed();
    // Offline mode ended: the panel answers for this session again.
    void backOnline();

private:
    friend struct ConnectionProbe;  // tests set the state a case starts from

    void notify(Area area);
    // Whether a fetch begun with this generation has been overtaken by a newer one.
    bool superseded(int fetchGeneration) const { return fetchGeneration != m_fetchGeneration; }
    // The core runs: whatever kept it from starting before is past.
    void markConnected() {
        m_connected = true;
        m_engineFailure.reset();
    }
    // A node application on behalf of a fetch: dropped when a newer fetch overtook it while it
    // waited for an earlier application (0: not on behalf of a fetch).
    QCoro::Task<void> applyNodesFor(NodeList nodes, SubscribeData subscribe, int fetchGeneration);
    // After a refused enhanced-mode start: the core in the mode it had, over the same nodes.
    QCoro::Task<void> restorePreviousCore();
    void scheduleUpdateCheck(const QString& subscribeToken);
    void scheduleRuleSetUpdate();
    void storeOfflineSnapshot(const NodeList& nodes, const SubscribeData& subscribe,
                              const nlohmann::ordered_json& data);

    SingboxService* m_core;
    std::shared_ptr<connection_engine::ServiceEngine> m_realServices;
    InstallOffer m_installOffer;
    bool m_listening = false;
    // A home screen has opened it: there is a signed-in user whose subscription it shows.
    bool m_opened = false;

    // ---- subscription and core ----
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<SubscribeData> m_subscribe;
    NodeList m_nodes;
    std::optional<QString> m_appliedFingerprint;
    bool m_connected = false;
    bool m_starting = false;
    std::optional<QString> m_engineFailure;
    std::optional<QDateTime> m_lastFetchAt;
    bool m_refreshSpinning = false;
    int m_fetchGeneration = 0;
    // One node application at a time: a second one waits for the gate.
    bool m_applying = false;
    ConnectionApplyGate* m_applyGate = nullptr;

    // ---- selector ----
    int m_selectorEpoch = 0;
    std::optional<QString> m_selectedNode;
    QStringList m_selectorMembers;
    QHash<QString, std::optional<int>> m_latencies;
    QHash<QString, QString> m_groupNows;
    bool m_latencyLoading = false;
    // The epoch of the selector polling that runs, 0 when none does.
    int m_pollingEpoch = 0;
    bool m_selectorFailed = false;
    int m_latencyPass = 0;

    // ---- switches ----
    bool m_systemProxy = false;
    bool m_tunToggling = false;
    bool m_proxyBusy = false;

    // ---- offline ----
    bool m_reconnecting = false;
    app_clock::Timer* m_reconnectTimer = nullptr;
    std::optional<QDateTime> m_offlineCachedAt;
};

// Opens when the node application that holds it ends, and when the connection goes (so a
// waiting application wakes, finds the connection gone and stops).
class ConnectionApplyGate : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ConnectionApplyGate() override { emit opened(); }

signals:
    void opened();
};

namespace connection_flow {

// Starts a flow without waiting for it; a failure the flow did not catch itself is logged.
void detach(QCoro::Task<void> task, const char* what);

// Whether a core runs; a question that fails counts as no.
QCoro::Task<bool> coreRuns(connection_engine::Engine& engine);

}  // namespace connection_flow
