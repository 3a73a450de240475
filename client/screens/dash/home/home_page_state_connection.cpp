// The home screen's connection: the subscription fetch, the node application that keeps,
// reloads or connects the core by the node-set fingerprint, the check of a core found running
// at creation, and the refresh rule of the home tab.
#include "panel/user.h"
#include "screens/dash/home/home_engine.h"
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_page_state.h"

#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_service.h"

#include <QCoro/QCoroSignal>

#include <chrono>

namespace {
const app_logger::LogArea kLog("Home");
}  // namespace

using home_flow::detach;
using Json = nlohmann::ordered_json;

namespace {

QString reason(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// The reply's "data" member when the body is a map; a text body is read as JSON first.
// Holds the node application for one flow; letting go wakes the next one.
class ApplyingMark {
public:
    ApplyingMark(HomePageState* state, bool& flag, HomeApplyGate* gate) : m_state(state), m_flag(flag), m_gate(gate) {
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
    QPointer<HomePageState> m_state;
    bool& m_flag;
    HomeApplyGate* m_gate;
};

}  // namespace

// A question that fails counts as no: a proxy pointing nowhere is the worse mistake.
QCoro::Task<bool> home_flow::coreRuns(home_engine::HomeEngine& engine) {
    try {
        co_return co_await engine.isRunning();
    } catch (const std::exception&) {
        co_return false;
    }
}

QString HomePageState::withSuffix(const QString& url, const QString& suffix) {
    if (suffix.startsWith(QLatin1Char('&')) && !url.contains(QLatin1Char('?')))
        return url + QLatin1Char('?') + suffix.mid(1);
    return url + suffix;
}

QCoro::Task<void> HomePageState::fetchSubscribe() {
    QPointer<HomePageState> self(this);
    m_lastFetchAt = app_clock::clock().now();
    try {
        if (request::isOfflineMode()) {
            // Offline every fetch ends in the snapshot or in a reconnect attempt.
            if (!m_subscribe) co_await applyOfflineSnapshot();
            else co_await m_offline->tryReconnect(false);
            co_return;
        }
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("offline fetch failed: ") + reason(e));
        co_return;
    }

    // Fetches may overlap (creation, refresh, retry, the purchased check, a reconnect): only
    // the newest one applies what it got.
    const int generation = ++m_fetchGeneration;
    if (!m_subscribe) {
        m_loading = true;
        m_error.reset();
    } else {
        m_refreshSpinning = true;
    }
    rebuild();

    try {
        const panel::user::Subscription reply = co_await panel::user::subscription();
        if (!self || superseded(generation)) co_return;
        const Json& data = reply.data;
        if (!reply.subscribe) {
            if (!m_subscribe) {
                m_error = i18n::tr(QStringLiteral("singbox.parse_failed"));
                m_loading = false;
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
                if (!fetched) nodes = m_nodes;
            }

            m_subscribe = subscribe;
            m_loading = false;
            m_error.reset();
            rebuild();
            if (!nodes.empty()) {
                Preferences::instance().setStringList(QStringLiteral("cached_node_tags"),
                                                      SingboxConfigBuilder::nodeTags(nodes));
            }
            scheduleUpdateCheck(subscribe.token);
            storeOfflineSnapshot(nodes, subscribe, data);
            co_await applyNodesFor(nodes, subscribe, generation);
            if (!self) co_return;
        }
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("fetch subscribe info failed: ") + reason(e));
        if (!self || superseded(generation)) co_return;
        // A subscription already shown stays as it was.
        if (!m_subscribe) {
            m_error = request::extractErrorMessage(e, i18n::tr(QStringLiteral("home.fetch_subscribe_failed")));
            m_loading = false;
        }
    }
    if (!self || superseded(generation)) co_return;
    m_refreshSpinning = false;
    rebuild();
}

void HomePageState::scheduleUpdateCheck(const QString& subscribeToken) {
    QPointer<HomePageState> self(this);
    detach(
        [](QPointer<HomePageState> state, QString token) -> QCoro::Task<void> {
            co_await app_clock::sleep(std::chrono::seconds(2));
            if (!state) co_return;
            const QPointer<QObject> context(state.data());
            co_await state->services()->checkForUpdate(context, token);
        }(self, subscribeToken),
        "update check");
}

void HomePageState::storeOfflineSnapshot(const NodeList& nodes, const SubscribeData& subscribe, const Json& data) {
    const QDateTime now = app_clock::clock().now();
    // A plan that ended or is used up must not keep the core running from a snapshot later.
    if (!subscribe.planId || subscribe.isExpiredAt(now) || subscribe.usagePercent() >= 1.0) {
        detach(services()->clearOfflineCache(), "offline cache clear");
    } else {
        detach(services()->saveOfflineCache(nodes, data), "offline cache save");
    }
}

QCoro::Task<void> HomePageState::applyOfflineSnapshot() {
    QPointer<HomePageState> self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    const std::shared_ptr<home_engine::HomeEngine> hold = services();
    home_engine::HomeEngine& engine = *hold;
    const std::optional<OfflineSnapshot> snapshot = co_await engine.loadOfflineCache();
    if (!self) co_return;
    if (!snapshot) {
        kLog.warning(QStringLiteral("offline snapshot unavailable"));
        m_error = i18n::tr(QStringLiteral("offline.cache_unavailable"));
        m_loading = false;
        rebuild();
        m_offline->startReconnectTimer();
        co_return;
    }
    const SubscribeData subscribe = SubscribeData::fromJson(snapshot->subscribe);
    kLog.info(QStringLiteral("offline mode: %1 cached nodes from %2")
                  .arg(snapshot->nodes.size())
                  .arg(OfflineCache::formatTime(snapshot->cachedAt)));
    m_subscribe = subscribe;
    m_offline->setCachedAt(snapshot->cachedAt);
    m_loading = false;
    m_error.reset();
    rebuild();
    try {
        const NodeList nodes = snapshot->nodes;
        co_await applyNodes(nodes, subscribe);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("offline apply nodes failed: ") + reason(e));
    }
    if (!self) co_return;
    m_offline->startReconnectTimer();
    detach(m_offline->tryReconnect(false), "reconnect");
}

QCoro::Task<void> HomePageState::applyNodes(NodeList nodes, SubscribeData subscribe) {
    co_await applyNodesFor(std::move(nodes), std::move(subscribe), 0);
}

QCoro::Task<void> HomePageState::applyNodesFor(NodeList nodes, SubscribeData subscribe, int fetchGeneration) {
    QPointer<HomePageState> self(this);
    // Without a plan nothing is applied; a running core keeps running.
    if (!subscribe.planId) co_return;

    // One application at a time: two starts in flight would take two sets of fresh ports.
    while (m_applying) {
        co_await qCoro(m_applyGate, &HomeApplyGate::opened);
        if (!self) co_return;
    }
    if (fetchGeneration != 0 && superseded(fetchGeneration)) co_return;
    const ApplyingMark mark(this, m_applying, m_applyGate);

    const std::shared_ptr<home_engine::HomeEngine> hold = services();
    home_engine::HomeEngine& engine = *hold;
    const QString fingerprint = fingerprintOf(nodes);
    // A core that runs without a recorded fingerprint was not started from a known node set
    // (it was found running at creation): its nodes are unknown, so it counts as changed.
    const bool changed = m_appliedFingerprint ? *m_appliedFingerprint != fingerprint : m_connected;

    bool running = m_connected;
    if (!m_connected && !changed && m_appliedFingerprint) {
        try {
            running = co_await engine.isRunning();
        } catch (const std::exception&) {
            running = false;
        }
        if (!self) co_return;
        if (running) {
            markConnected();
            rebuild();
        }
    }

    if (nodes.empty() || (running && !changed)) {
        if (!nodes.empty()) {
            m_nodes = nodes;
            m_appliedFingerprint = fingerprint;
            rebuild();
        }
        co_return;
    }

    m_nodes = nodes;
    m_starting = true;
    m_engineFailure.reset();
    rebuild();
    const bool tun = core().tunEnabled;
    std::optional<QString> failure;
    try {
        if (running) co_await engine.reloadRunningCore(nodes, tun);
        else co_await engine.connectWithNodes(nodes, tun, false);
    } catch (const std::exception& e) {
        // Engine failures carry their translated text already.
        failure = reason(e);
        kLog.warning(QStringLiteral("load core config failed: ") + reason(e));
    }
    if (!self) co_return;
    m_starting = false;
    if (failure) {
        // A failed reload may have taken the old core down with it.
        if (running) co_await followCoreAfterFailure();
        if (!self) co_return;
        // The reason stays on the card with a retry; the next fetch also tries again.
        if (!m_connected) showEngineFailure(*failure);
        else rebuild();
        co_return;
    }
    markConnected();
    m_appliedFingerprint = fingerprint;
    rebuild();
    if (m_switches->systemProxy()) {
        try {
            co_await engine.setSystemProxy();
        } catch (const std::exception&) {
        }
        if (!self) co_return;
    }
    detach(m_selector->fetchSelectorInfo(), "selector polling");
    scheduleRuleSetUpdate();
}

void HomePageState::scheduleRuleSetUpdate() {
    QPointer<HomePageState> self(this);
    detach(
        [](QPointer<HomePageState> state) -> QCoro::Task<void> {
            co_await app_clock::sleep(std::chrono::seconds(5));
            if (!state) co_return;
            const int port = state->core().inboundPort;
            co_await state->services()->updateRuleSets(port);
        }(self),
        "rule-set update");
}

QCoro::Task<void> HomePageState::syncConnectionStatus() {
    QPointer<HomePageState> self(this);
    const std::shared_ptr<home_engine::HomeEngine> hold = services();
    home_engine::HomeEngine& engine = *hold;
    try {
        const bool running = co_await engine.isRunning();
        if (!self) co_return;
        if (running) {
            markConnected();
            rebuild();
            m_selector->syncTrayState();
            detach(m_selector->fetchSelectorInfo(), "selector polling");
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

void HomePageState::refresh() {
    const QDateTime now = app_clock::clock().now();
    // At least 5 minutes (more than 299,999,999 microseconds) since the last fetch began.
    if (m_lastFetchAt && m_lastFetchAt->msecsTo(now) * 1000 <= 299'999'999) return;
    m_lastFetchAt = now;
    detach(fetchSubscribe(), "fetch subscribe");
    detach(m_notices->fetchNotices(), "fetch notices");
}

QCoro::Task<void> HomePageState::followCoreAfterFailure() {
    QPointer<HomePageState> self(this);
    const std::shared_ptr<home_engine::HomeEngine> hold = services();
    home_engine::HomeEngine& engine = *hold;
    const bool running = co_await home_flow::coreRuns(engine);
    if (!self) co_return;
    if (running) {
        markConnected();
        rebuild();
        co_return;
    }
    m_connected = false;
    // Every loop of the dead core ends here.
    m_selector->endLoops();
    rebuild();
    if (m_switches->systemProxy()) {
        try {
            co_await engine.clearSystemProxy();
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("system proxy clear failed: ") + reason(e));
        }
        if (!self) co_return;
        m_switches->setSystemProxy(false);
    }
    m_selector->syncTrayState();
}

QCoro::Task<void> HomePageState::followCoreGone() {
    QPointer<HomePageState> self(this);
    co_await followCoreAfterFailure();
    // Nothing asked for its end: the card says so and offers the retry (the engine's own
    // word, with the exit code, replaces this when it comes).
    if (self && !m_connected && !m_engineFailure) showEngineFailure(i18n::tr(QStringLiteral("singbox.core_exited")));
}

void HomePageState::showEngineFailure(const QString& text) {
    m_engineFailure = text;
    rebuild();
}

bool HomePageState::canRetryConnect() const {
    if (m_connected || m_starting || m_loading || !hasPlan()) return false;
    return m_engineFailure.has_value() || m_nodes.empty();
}

QCoro::Task<void> HomePageState::retryConnect() {
    if (!canRetryConnect()) co_return;
    m_engineFailure.reset();
    rebuild();
    // Without nodes there is nothing to start: the subscription is fetched again.
    if (m_nodes.empty()) {
        co_await fetchSubscribe();
        co_return;
    }
    co_await applyNodes(m_nodes, *m_subscribe);
}

QCoro::Task<void> HomePageState::checkPurchase() {
    if (m_checkingPurchase) co_return;
    QPointer<HomePageState> self(this);
    m_checkingPurchase = true;
    rebuild();
    co_await fetchSubscribe();
    if (!self) co_return;
    m_checkingPurchase = false;
    rebuild();
}
