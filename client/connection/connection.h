#pragma once
// The client's connection: the subscription and its nodes, the core they run in, the selector
// group of that core with its latencies, the two routing switches, the routing mode, the
// offline snapshot with its reconnect attempts. One per client, made after the engine
// and gone before it, so all of it works while no screen is shown; the home screen's state
// classes are views over it. Its flows:
//   connection.cpp           creation, the subscription fetch, node application by the
//                            node-set fingerprint, following a lost core, the retry
//   connection_selector.cpp  the selector polling after every start, the node choice, the
//                            latencies and the members groups use
//   connection_switches.cpp  the system proxy, enhanced mode and the service offer
//   connection_offline.cpp   the offline snapshot and the reconnect attempts
//   connection_mode.cpp      the routing mode every core starts in
// The session opens it at a sign-in and closes it at the sign-out. The tray and the home
// screen are views of it: they read its phase and areas and call its methods.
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
    // The phase as the cards read it.
    Q_PROPERTY(bool loading READ loading NOTIFY phaseChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY phaseChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY phaseChanged)
    // Why the core does not run (the engine's translated words), while the phase is failed.
    Q_PROPERTY(bool hasEngineFailure READ hasEngineFailure NOTIFY phaseChanged)
    Q_PROPERTY(QString failure READ engineFailureText NOTIFY phaseChanged)
    // Traffic is routed into the core (a switch on over a core that runs or is on its way).
    Q_PROPERTY(bool connectedNow READ connectedNow NOTIFY changed)
    Q_PROPERTY(bool hasSubscribe READ hasSubscribe NOTIFY subscriptionChanged)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY nodesChanged)
    Q_PROPERTY(QString selectedNode READ selectedNodeText NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selectorMembers READ selectorMembers NOTIFY selectionChanged)
    Q_PROPERTY(bool latencyLoading READ latencyLoading NOTIFY latenciesChanged)
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY switchesChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY offlineChanged)

public:
    // What the core is doing, for the cards: nothing (no session, or nothing to start), the
    // first subscription load, a start or restart under way, running, or not running for a
    // reason. One stored value, set in one place with its reason.
    enum class Phase { idle, loading, starting, connected, failed };
    Q_ENUM(Phase)
    enum class Area { phase, subscription, nodes, selection, latencies, switches, offline };

    // Asks whether to install the privileged service (true: install, false or nothing: not
    // now); the session presents the sheet for it.
    using InstallOffer = std::function<QCoro::Task<std::optional<bool>>()>;

    // The running core's routing mode and the modes it offers; without a core, the chosen
    // mode and the two the configuration defines.
    struct RoutingModes {
        std::optional<QString> mode;
        QStringList modes;
        // The running core gave them.
        bool fromCore = false;
    };

    explicit Connection(SingboxService& core, QObject* parent = nullptr);
    ~Connection() override;

    // A sign-in completed (or a stored session was accepted): the state starts afresh, the
    // saved node shows, a core found running (no session's) is stopped and the subscription
    // is fetched. From then on an order this client saw paid reads the subscription again.
    void open();
    // The sign-out: every area back to nothing and every flow under way for the account
    // ended; a start still on its way is stopped when it comes back.
    void close();
    bool isOpen() const { return m_opened; }
    void setInstallOffer(InstallOffer offer) { m_installOffer = std::move(offer); }

    // ---- reading ----
    Phase phase() const { return m_phase; }
    bool loading() const { return m_phase == Phase::loading; }
    bool starting() const { return m_phase == Phase::starting; }
    bool connected() const { return m_phase == Phase::connected; }
    bool hasEngineFailure() const { return m_phase == Phase::failed; }
    QString engineFailureText() const { return m_phaseReason.value_or(QString()); }
    std::optional<QString> engineFailure() const { return m_phaseReason; }
    bool hasError() const { return m_subscription.error.has_value(); }
    QString errorText() const { return m_subscription.error.value_or(QString()); }
    const std::optional<QString>& error() const { return m_subscription.error; }
    bool hasSubscribe() const { return m_subscription.subscribe.has_value(); }
    bool hasPlan() const { return m_subscription.subscribe && m_subscription.subscribe->planId; }
    const std::optional<SubscribeData>& subscribe() const { return m_subscription.subscribe; }
    const NodeList& nodes() const { return *m_subscription.nodes; }
    int nodeCount() const { return int(m_subscription.nodes->size()); }
    const std::optional<QString>& appliedFingerprint() const { return m_subscription.appliedFingerprint; }
    // Not connected with a plan, and nothing under way: a failed start or no nodes to start.
    bool canRetryConnect() const;
    // Traffic is routed into the core: a switch on over a core that runs or is on its way.
    bool connectedNow() const { return (connected() || starting()) && (systemProxy() || tunEnabled()); }
    bool refreshSpinning() const { return m_subscription.refreshSpinning; }
    const std::optional<QDateTime>& lastFetchAt() const { return m_subscription.lastFetchAt; }
    // The local proxy port of the core (the proxy commands for terminals name it).
    int inboundPort() const;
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
    // The work on a whole node list that runs off the event loop, named for the tests.
    static constexpr char kFingerprintWork[] = "node fingerprint";
    static constexpr char kNodeTagsWork[] = "node tags kept";
    // The engine's own copy of the list, for a start.
    static constexpr char kNodeCopyWork[] = "node list copied";
    // The selector's members, read from the core's reply.
    static constexpr char kSelectorReadWork[] = "selector members read";
    // The subscription URL with the build's suffix: a suffix that starts a further query
    // parameter ("&flag=...") opens the query with "?" on a URL that has none.
    static QString withSuffix(const QString& url, const QString& suffix);
    // At the opening: a core that runs now was started for no session of this sign-in (the
    // last account's, or one left behind), so it is stopped; the proxy is cleared either way.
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
    bool reconnecting() const { return m_offline.reconnecting; }
    const std::optional<QDateTime>& offlineCachedAt() const { return m_offline.cachedAt; }

    // ---- the selector group (connection_selector.cpp) ----
    int selectorEpoch() const { return m_selectorEpoch; }
    const std::optional<QString>& selectedNode() const { return m_selection.selectedNode; }
    bool hasSelectedNode() const { return m_selection.selectedNode.has_value(); }
    QString selectedNodeText() const { return m_selection.selectedNode.value_or(QString()); }
    QStringList selectorMembers() const { return m_selection.members; }
    const QHash<QString, std::optional<int>>& latencies() const { return m_selection.latencies; }
    const QHash<QString, QString>& groupNows() const { return m_selection.groupNows; }
    bool latencyLoading() const { return m_selection.latencyLoading; }
    // The selector polling after a start still runs (it gives up after its attempts).
    bool selectorPolling() const { return m_selection.pollingEpoch != 0; }
    // The last polling gave up without an answer: the members could not be read.
    bool selectorFailed() const { return m_selection.selectorFailed; }
    // The last known delay of a member in ms; -1 when not measured or unreachable.
    int latencyOf(const QString& member) const;
    // The member a group currently uses; empty when unknown.
    QString groupNowOf(const QString& member) const { return m_selection.groupNows.value(member); }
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
    // The user chose this member (the node selector, the tray): shown and kept once the core
    // has taken it (or when no core runs); a refused switch keeps the choice before it.
    // Nothing while no session is open.
    QCoro::Task<void> onNodeSelected(QString member);

    // ---- the switches (connection_switches.cpp) ----
    bool systemProxy() const { return m_switches.systemProxy; }
    // Enhanced mode as it runs: on only while a TUN core of this connection runs (or, switching
    // it off, until the core that replaces it is up).
    bool tunEnabled() const { return (connected() || starting()) && m_switches.tunCore; }
    bool tunToggling() const { return m_switches.tunToggling; }
    // The proxy as it now is, set elsewhere (the engine clearing it).
    void setSystemProxy(bool on);
    // The proxy switch (the home card, the tray): nothing unless a core runs.
    QCoro::Task<void> toggleHttpProxy();
    // Restarts the core in the other mode; a refused start brings the previous one back, or
    // leaves the reason with the retry when that fails too. The proxy switch keeps its state.
    // Switching on without the service asks to install it; when it is not installed and the
    // client cannot bring up a TUN adapter itself, nothing is restarted and the user is told.
    QCoro::Task<void> toggleTunMode();
    // Where enhanced mode stands with the privileged service.
    enum class ServiceOffer { available, installed, declined, notOffered, installFailed };
    QCoro::Task<ServiceOffer> promptInstallDaemonIfNeeded();
    // The toast of a failed enhanced-mode switch, chosen by the engine error's kind.
    static QString tunFailureMessage(const std::exception& error);

    // ---- the routing mode (connection_mode.cpp) ----
    // The mode chosen (the preference, "rule" when none): every core starts in it.
    QString routingMode() const;
    // The running core's mode and list, read from it; the chosen mode without a core (or when
    // it does not answer).
    QCoro::Task<RoutingModes> readRoutingMode();
    // The running core takes the mode, then it is kept for every later start (without a core
    // it is only kept); false when the core refused it, which the user is told.
    QCoro::Task<bool> setRoutingMode(QString mode);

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
    // Every flow of the session before is overtaken and every area starts from nothing.
    void startOver(Phase phase);
    // Tells the views of every area.
    void notifyAll();
    friend struct ConnectionProbe;  // tests set the state a case starts from

    // ---- the areas, each reset as one value ----
    struct SubscriptionArea {
        std::optional<QString> error;
        std::optional<SubscribeData> subscribe;
        // The node list last handed to the core or kept, and the fingerprint of the list the
        // running core was built from. The list is replaced whole, never changed in place, so
        // work off the event loop reads it while the window goes on.
        std::shared_ptr<const NodeList> nodes = std::make_shared<const NodeList>();
        std::optional<QString> appliedFingerprint;
        std::optional<QDateTime> lastFetchAt;
        bool refreshSpinning = false;
    };
    struct SelectionArea {
        std::optional<QString> selectedNode;
        QStringList members;
        QHash<QString, std::optional<int>> latencies;
        QHash<QString, QString> groupNows;
        bool latencyLoading = false;
        // The epoch of the selector polling that runs, 0 when none does.
        int pollingEpoch = 0;
        bool selectorFailed = false;
    };
    struct SwitchesArea {
        bool systemProxy = false;
        // The core this connection started last is a TUN core.
        bool tunCore = false;
        bool tunToggling = false;
        bool proxyBusy = false;
    };
    struct OfflineArea {
        bool reconnecting = false;
        std::optional<QDateTime> cachedAt;
    };

    void notify(Area area);
    // The one place the phase changes; the reason goes with failed only.
    void setPhase(Phase phase, std::optional<QString> reason = std::nullopt);
    // Whether a fetch begun with this generation has been overtaken by a newer one.
    bool superseded(int fetchGeneration) const { return fetchGeneration != m_fetchGeneration; }
    // Whether the session a flow began in has ended (or another began) since.
    bool sessionEnded(int session) const { return session != m_session; }
    // A core started for a session that ended meanwhile: it runs for nobody.
    QCoro::Task<void> stopOrphan(std::shared_ptr<connection_engine::Engine> engine);
    // A node application on behalf of a fetch: dropped when a newer fetch overtook it while it
    // waited for an earlier application (0: not on behalf of a fetch). The list is shared, never
    // copied on the event loop: the connection may keep it as it is.
    QCoro::Task<void> applyNodesFor(std::shared_ptr<const NodeList> nodes, SubscribeData subscribe,
                                    int fetchGeneration);
    // After a refused enhanced-mode start: the core in the mode it had, over the same nodes.
    QCoro::Task<void> restorePreviousCore();
    // The switches' restart: the core in this mode over the node list the connection holds, on
    // the ports it has. Answers the list's fingerprint; nothing when the connection or the
    // flow's session went before the start, which then never happens. The engine's failure
    // reaches the caller.
    QCoro::Task<std::optional<QString>> applyCurrentNodes(connection_engine::Engine& engine, bool tun, int session);
    QCoro::Task<void> openFlow();
    void scheduleUpdateCheck(const QString& subscribeToken);
    void scheduleRuleSetUpdate();
    void storeOfflineSnapshot(const NodeList& nodes, const SubscribeData& subscribe,
                              const nlohmann::ordered_json& data);

    SingboxService* m_core;
    std::shared_ptr<connection_engine::ServiceEngine> m_realServices;
    InstallOffer m_installOffer;
    // A session has opened it: there is a signed-in user whose subscription it shows.
    bool m_opened = false;
    // Moves with every opening and closing.
    int m_session = 0;

    Phase m_phase = Phase::idle;
    std::optional<QString> m_phaseReason;
    SubscriptionArea m_subscription;
    SelectionArea m_selection;
    SwitchesArea m_switches;
    OfflineArea m_offline;

    // Counters that outlive the areas: flows compare against them.
    int m_fetchGeneration = 0;
    int m_selectorEpoch = 0;
    int m_latencyPass = 0;
    // One node application at a time: a second one waits for the gate.
    bool m_applying = false;
    ConnectionApplyGate* m_applyGate = nullptr;
    app_clock::Timer* m_reconnectTimer = nullptr;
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

// Connection::fingerprintOf off the event loop (thousands of nodes take too long for it); the
// list is the awaiting flow's own and stays unchanged until the work ends.
QCoro::Task<QString> fingerprintOffLoop(const NodeList& nodes);

// A copy of a list of thousands of nodes for the engine to keep, made off the event loop.
QCoro::Task<NodeList> copyOffLoop(std::shared_ptr<const NodeList> nodes);

}  // namespace connection_flow
