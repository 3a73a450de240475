// The connection's core flows: creation, the subscription fetch, the node application that
// keeps, reloads or connects the core by the node-set fingerprint, the check of a core found
// running when a home screen opens, following a lost core, and the retry.
#include "connection/connection.h"

#include "connection/connection_engine.h"
#include "connection/update_checker.h"
#include "panel/user.h"
#include "platform/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/off_loop.h"
#include "services/order_events.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_service.h"

#include <QCoro/QCoroSignal>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {
const app_logger::LogArea kLog("Home");
}  // namespace

using connection_flow::detach;
using Json = nlohmann::ordered_json;

namespace {

QString reason(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// Holds the node application for one flow; letting go wakes the next one.
class ApplyingMark {
public:
    ApplyingMark(Connection* state, bool& flag, ConnectionApplyGate* gate)
        : m_state(state), m_flag(flag), m_gate(gate) {
        m_flag = true;
    }
    ~ApplyingMark() {
        if (!m_state) return;  // the gate went with the state and woke everyone
        m_flag = false;
        emit m_gate->opened();
    }
    ApplyingMark(const ApplyingMark&) = delete;
    ApplyingMark& operator=(const ApplyingMark&) = delete;

private:
    QPointer<Connection> m_state;
    bool& m_flag;
    ConnectionApplyGate* m_gate;
};

// The tags of the whole list, thousands of nodes, are far too long to make on the event loop.
// The list is the awaiting flow's own and stays unchanged until the work ends.
QCoro::Task<void> keepNodeTags(const NodeList& nodes) {
    return off_loop::run(Connection::kNodeTagsWork, [&nodes] {
        Preferences::instance().setStringList(QStringLiteral("cached_node_tags"),
                                              SingboxConfigBuilder::nodeTags(nodes));
    });
}

}  // namespace

namespace connection_flow {

void detach(QCoro::Task<void> task, const char* what) {
    detached_task::start(std::move(task), kLog.tagged(QStringLiteral("")) + QString::fromLatin1(what));
}

QCoro::Task<QString> fingerprintOffLoop(const NodeList& nodes) {
    return off_loop::run(Connection::kFingerprintWork, [&nodes] { return Connection::fingerprintOf(nodes); });
}

QCoro::Task<NodeList> copyOffLoop(std::shared_ptr<const NodeList> nodes) {
    return off_loop::run(Connection::kNodeCopyWork, [nodes = std::move(nodes)] { return NodeList(*nodes); });
}

// A question that fails counts as no: a proxy pointing nowhere is the worse mistake.
QCoro::Task<bool> coreRuns(connection_engine::Engine& engine) {
    try {
        co_return co_await engine.isRunning();
    } catch (const std::exception&) {
        co_return false;
    }
}

}  // namespace connection_flow

Connection::Connection(SingboxService& core, QObject* parent)
    : QObject(parent),
      m_core(&core),
      m_realServices(std::make_shared<connection_engine::ServiceEngine>(core)),
      m_applyGate(new ConnectionApplyGate(this)) {
    // A core that ends by itself leaves the connection not connected, saying why.
    connect(m_core, &SingboxService::coreLost, this, [this](const QString& reason) {
        if (m_opened) onCoreLost(reason);
    });
    // A restart asked of the engine (a settings page) brings the session's core back.
    connect(m_core, &SingboxService::coreRestarted, this, [this] {
        if (!m_opened) return;
        m_switches.tunCore = m_core->tunCoreActive();
        setPhase(Phase::connected);
        notify(Area::switches);
        detach(fetchSelectorInfo(), "selector polling");
    });
    connect(&OrderEvents::instance(), &OrderEvents::subscriptionChanged, this, [this] {
        if (m_opened) detach(fetchSubscribe(), "fetch subscribe");
    });
}

// The connections to the engine, the timers and the gate go with the object.
Connection::~Connection() = default;

std::shared_ptr<connection_engine::Engine> Connection::services() const {
    // A test's engine is the test's to keep alive.
    if (connection_engine::Engine* replacement = connection_engine::replacement())
        return std::shared_ptr<connection_engine::Engine>(replacement, [](connection_engine::Engine*) {});
    return m_realServices;
}

int Connection::inboundPort() const { return core().inboundPort(); }

void Connection::notify(Area area) {
    switch (area) {
    case Area::phase: emit phaseChanged(); break;
    case Area::subscription: emit subscriptionChanged(); break;
    case Area::nodes: emit nodesChanged(); break;
    case Area::selection: emit selectionChanged(); break;
    case Area::latencies: emit latenciesChanged(); break;
    case Area::switches: emit switchesChanged(); break;
    case Area::offline: emit offlineChanged(); break;
    }
    emit changed();
}

void Connection::setPhase(Phase phase, std::optional<QString> reason) {
    if (phase != Phase::failed) reason.reset();
    if (phase == m_phase && reason == m_phaseReason) return;
    m_phase = phase;
    m_phaseReason = std::move(reason);
    notify(Area::phase);
}

// What the last session saw is not the next one's: the flows still under way for it are
// overtaken (fetches by the generation, loops by the epoch, the rest by the session), and
// every area starts from nothing.
void Connection::startOver(Phase phase) {
    ++m_session;
    ++m_fetchGeneration;
    endLoops();
    stopReconnectTimer();
    m_subscription = {};
    m_selection = {};
    m_switches = {};
    m_offline = {};
    m_phase = phase;
    m_phaseReason.reset();
}

void Connection::notifyAll() {
    for (const Area area : {Area::phase, Area::subscription, Area::nodes, Area::selection, Area::latencies,
                            Area::switches, Area::offline})
        notify(area);
}

void Connection::open() {
    m_opened = true;
    startOver(Phase::loading);
    // The node card shows the saved choice until the selector polling replaces it.
    if (const auto saved = Preferences::instance().getString(QStringLiteral("selected_node")))
        m_selection.selectedNode = *saved;
    // Every core starts in the chosen routing mode.
    core().setRoutingMode(routingMode());
    notifyAll();
    detach(openFlow(), "open");
}

QCoro::Task<void> Connection::openFlow() {
    QPointer<Connection> self(this);
    const int session = m_session;
    // The stray core goes before this session's fetch can start its own beside it.
    co_await syncConnectionStatus();
    if (!self || sessionEnded(session)) co_return;
    co_await fetchSubscribe();
}

void Connection::close() {
    m_opened = false;
    startOver(Phase::idle);
    // The next account starts without enhanced mode, as it starts without the proxy.
    core().setTunMode(false);
    notifyAll();
}

QCoro::Task<void> Connection::stopOrphan(std::shared_ptr<connection_engine::Engine> engine) {
    kLog.info(QStringLiteral("a start finished after its session ended: stopping the core"));
    try {
        co_await engine->stop();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("stopping the core of an ended session failed: ") + reason(e));
    }
}

void Connection::onCoreLost(const QString& reason) {
    // Every loop of the lost core ends here.
    endLoops();
    // The engine has cleared the proxy it had set.
    setSystemProxy(false);
    showEngineFailure(reason);
}

QString Connection::withSuffix(const QString& url, const QString& suffix) {
    if (suffix.startsWith(QLatin1Char('&')) && !url.contains(QLatin1Char('?')))
        return url + QLatin1Char('?') + suffix.mid(1);
    return url + suffix;
}

QCoro::Task<void> Connection::fetchSubscribe() {
    QPointer<Connection> self(this);
    m_subscription.lastFetchAt = app_clock::clock().now();
    try {
        if (request::isOfflineMode()) {
            // Offline every fetch ends in the snapshot or in a reconnect attempt.
            if (!m_subscription.subscribe) co_await applyOfflineSnapshot();
            else co_await tryReconnect(false);
            co_return;
        }
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("offline fetch failed: ") + reason(e));
        co_return;
    }

    // Fetches may overlap (creation, refresh, retry, the purchased check, a reconnect): only
    // the newest one applies what it got.
    const int generation = ++m_fetchGeneration;
    if (!m_subscription.subscribe) {
        m_subscription.error.reset();
        // No subscription, so no core either: the first load again.
        if (m_phase == Phase::idle) setPhase(Phase::loading);
    } else {
        m_subscription.refreshSpinning = true;
    }
    notify(Area::subscription);

    try {
        const panel::user::Subscription reply = co_await panel::user::subscription();
        if (!self || superseded(generation)) co_return;
        const Json& data = reply.data;
        if (!reply.subscribe) {
            if (!m_subscription.subscribe) {
                m_subscription.error = i18n::tr(QStringLiteral("singbox.parse_failed"));
                if (m_phase == Phase::loading) setPhase(Phase::idle);
            }
        } else {
            SubscribeData subscribe = *reply.subscribe;
            app_logger::registerSecret(app_logger::SecretKind::subscriptionToken, subscribe.token);

            NodeList nodes;
            if (!subscribe.subscribeUrl.trimmed().isEmpty()) {
                const QString suffix = request::detail::settings().value(QStringLiteral("sub_suffix"), QString());
                const QString url = withSuffix(subscribe.subscribeUrl, suffix);
                const QString userId = subscribe.uuid;
                bool fetched = false;
                try {
                    nodes = co_await services()->fetchNodes(url, userId);
                    fetched = true;
                } catch (const std::exception& e) {
                    kLog.warning(QStringLiteral("parse subscription nodes failed: ") + reason(e));
                }
                if (!self || superseded(generation)) co_return;
                // A failed node fetch goes on with the nodes already known.
                if (!fetched) nodes = *m_subscription.nodes;
            }

            m_subscription.subscribe = subscribe;
            m_subscription.error.reset();
            if (m_phase == Phase::loading) setPhase(Phase::idle);
            notify(Area::subscription);
            if (!nodes.empty()) {
                co_await keepNodeTags(nodes);
                if (!self || superseded(generation)) co_return;
            }
            scheduleUpdateCheck(subscribe.token);
            storeOfflineSnapshot(nodes, subscribe, data);
            co_await applyNodesFor(std::make_shared<const NodeList>(std::move(nodes)), subscribe, generation);
            if (!self) co_return;
        }
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("fetch subscribe info failed: ") + reason(e));
        if (!self || superseded(generation)) co_return;
        // A subscription already shown stays as it was.
        if (!m_subscription.subscribe) {
            m_subscription.error =
                request::extractErrorMessage(e, i18n::tr(QStringLiteral("home.fetch_subscribe_failed")));
            if (m_phase == Phase::loading) setPhase(Phase::idle);
        }
    }
    if (!self || superseded(generation)) co_return;
    m_subscription.refreshSpinning = false;
    notify(Area::subscription);
}

void Connection::scheduleUpdateCheck(const QString& subscribeToken) {
    QPointer<Connection> self(this);
    const int session = m_session;
    detach(
        [](QPointer<Connection> state, QString token, int opened) -> QCoro::Task<void> {
            co_await app_clock::sleep(std::chrono::seconds(2));
            if (!state || state->sessionEnded(opened)) co_return;
            const QPointer<QObject> context(state.data());
            co_await state->services()->checkForUpdate(context, token);
        }(self, subscribeToken, session),
        "update check");
}

void Connection::storeOfflineSnapshot(const NodeList& nodes, const SubscribeData& subscribe, const Json& data) {
    const QDateTime now = app_clock::clock().now();
    // A plan that ended or is used up must not keep the core running from a snapshot later.
    if (!subscribe.planId || subscribe.isExpiredAt(now) || subscribe.usagePercent() >= 1.0) {
        detach(services()->clearOfflineCache(), "offline cache clear");
    } else {
        detach(services()->saveOfflineCache(nodes, data), "offline cache save");
    }
}

QCoro::Task<void> Connection::applyNodes(NodeList nodes, SubscribeData subscribe) {
    co_await applyNodesFor(std::make_shared<const NodeList>(std::move(nodes)), std::move(subscribe), 0);
}

QCoro::Task<void> Connection::applyNodesFor(std::shared_ptr<const NodeList> nodes, SubscribeData subscribe,
                                            int fetchGeneration) {
    QPointer<Connection> self(this);
    const int session = m_session;
    // Without a plan nothing is applied; a running core keeps running.
    if (!subscribe.planId) co_return;

    // One application at a time: two starts in flight would take two sets of fresh ports.
    while (m_applying) {
        co_await qCoro(m_applyGate, &ConnectionApplyGate::opened);
        if (!self) co_return;
    }
    if (fetchGeneration != 0 && superseded(fetchGeneration)) co_return;
    if (sessionEnded(session)) co_return;
    const ApplyingMark mark(this, m_applying, m_applyGate);

    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    const QString fingerprint = co_await connection_flow::fingerprintOffLoop(*nodes);
    if (!self || sessionEnded(session)) co_return;
    // A core that runs without a recorded fingerprint was not started from a known node set:
    // its nodes are unknown, so it counts as changed.
    const bool changed =
        m_subscription.appliedFingerprint ? *m_subscription.appliedFingerprint != fingerprint : connected();

    bool running = connected();
    if (!connected() && !changed && m_subscription.appliedFingerprint) {
        try {
            running = co_await engine.isRunning();
        } catch (const std::exception&) {
            running = false;
        }
        if (!self || sessionEnded(session)) co_return;
        if (running) setPhase(Phase::connected);
    }

    if (nodes->empty() || (running && !changed)) {
        if (!nodes->empty()) {
            m_subscription.nodes = std::move(nodes);
            m_subscription.appliedFingerprint = fingerprint;
            notify(Area::nodes);
        }
        co_return;
    }

    // The connection keeps the list and the engine a copy of its own.
    const std::shared_ptr<const NodeList> kept = std::move(nodes);
    NodeList started = co_await connection_flow::copyOffLoop(kept);
    if (!self || sessionEnded(session)) co_return;
    m_subscription.nodes = kept;
    notify(Area::nodes);
    setPhase(Phase::starting);
    const bool tun = core().tunEnabled();
    std::optional<QString> failure;
    try {
        if (running) co_await engine.reloadRunningCore(std::move(started), tun);
        else co_await engine.connectWithNodes(std::move(started), tun, false);
    } catch (const std::exception& e) {
        // Engine failures carry their translated text already.
        failure = reason(e);
        kLog.warning(QStringLiteral("load core config failed: ") + reason(e));
    }
    if (!self) co_return;
    if (sessionEnded(session)) {
        if (!failure) co_await stopOrphan(hold);
        co_return;
    }
    if (failure) {
        // A failed reload may have taken the old core down with it.
        if (running) co_await followCoreAfterFailure();
        if (!self || sessionEnded(session)) co_return;
        // The reason stays on the card with a retry; the next fetch also tries again.
        if (!connected()) showEngineFailure(*failure);
        co_return;
    }
    m_subscription.appliedFingerprint = fingerprint;
    m_switches.tunCore = tun;
    setPhase(Phase::connected);
    notify(Area::switches);
    if (m_switches.systemProxy) {
        try {
            co_await engine.setSystemProxy();
        } catch (const std::exception&) {
        }
        if (!self) co_return;
    }
    detach(fetchSelectorInfo(), "selector polling");
    scheduleRuleSetUpdate();
}

void Connection::scheduleRuleSetUpdate() {
    QPointer<Connection> self(this);
    const int session = m_session;
    detach(
        [](QPointer<Connection> state, int opened) -> QCoro::Task<void> {
            co_await app_clock::sleep(std::chrono::seconds(5));
            if (!state || state->sessionEnded(opened)) co_return;
            const int port = state->core().inboundPort();
            co_await state->services()->updateRuleSets(port);
        }(self, session),
        "rule-set update");
}

QCoro::Task<void> Connection::syncConnectionStatus() {
    QPointer<Connection> self(this);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    try {
        const bool running = co_await engine.isRunning();
        if (!self) co_return;
        if (running) {
            // Not this session's core: its nodes, and perhaps its account, are someone else's.
            kLog.info(QStringLiteral("a core runs that no session started: stopping it"));
            try {
                co_await engine.clearSystemProxy();
            } catch (const std::exception&) {
            }
            co_await engine.stop();
        } else {
            try {
                co_await engine.clearSystemProxy();
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("sync sing-box status failed: ") + reason(e));
    }
}

QCoro::Task<void> Connection::followCoreAfterFailure() {
    QPointer<Connection> self(this);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    const bool running = co_await connection_flow::coreRuns(engine);
    if (!self) co_return;
    if (running) {
        setPhase(Phase::connected);
        co_return;
    }
    // Every loop of the dead core ends here.
    endLoops();
    if (m_phase != Phase::failed) setPhase(Phase::idle);
    if (m_switches.systemProxy) {
        try {
            co_await engine.clearSystemProxy();
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("system proxy clear failed: ") + reason(e));
        }
        if (!self) co_return;
        setSystemProxy(false);
    }
}

QCoro::Task<void> Connection::followCoreGone() {
    QPointer<Connection> self(this);
    co_await followCoreAfterFailure();
    // Nothing asked for its end: the card says so and offers the retry (the engine's own
    // word, with the exit code, replaces this when it comes).
    if (self && m_opened && !connected() && !hasEngineFailure())
        showEngineFailure(i18n::tr(QStringLiteral("singbox.core_exited")));
}

void Connection::showEngineFailure(const QString& text) { setPhase(Phase::failed, text); }

bool Connection::canRetryConnect() const {
    if (m_phase != Phase::idle && m_phase != Phase::failed) return false;
    if (!hasPlan()) return false;
    return hasEngineFailure() || m_subscription.nodes->empty();
}

QCoro::Task<void> Connection::retryConnect() {
    if (!canRetryConnect()) co_return;
    setPhase(Phase::idle);
    // Without nodes there is nothing to start: the subscription is fetched again.
    if (m_subscription.nodes->empty()) {
        co_await fetchSubscribe();
        co_return;
    }
    // The list the connection holds goes in as it is, shared: a copy of thousands of nodes here
    // would hold the window's loop.
    co_await applyNodesFor(m_subscription.nodes, *m_subscription.subscribe, 0);
}
