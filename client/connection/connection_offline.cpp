// Offline mode: the snapshot in place of the fetch, and the attempts to reach the panel again,
// by the minute and on request.
#include "connection/connection.h"

#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/offline_cache.h"
#include "services/request.h"
#include "services/toast.h"

#include <chrono>

using connection_flow::detach;

namespace {

const app_logger::LogArea kLog("Home");

constexpr std::chrono::seconds kReconnectInterval{60};

QString reason(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

QCoro::Task<void> Connection::applyOfflineSnapshot() {
    QPointer<Connection> self(this);
    const int session = m_session;
    m_subscription.error.reset();
    if (m_phase == Phase::idle) setPhase(Phase::loading);
    notify(Area::subscription);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    const std::optional<OfflineSnapshot> snapshot = co_await engine.loadOfflineCache();
    if (!self || sessionEnded(session)) co_return;
    if (!snapshot) {
        kLog.warning(QStringLiteral("offline snapshot unavailable"));
        m_subscription.error = i18n::tr(QStringLiteral("offline.cache_unavailable"));
        if (m_phase == Phase::loading) setPhase(Phase::idle);
        notify(Area::subscription);
        startReconnectTimer();
        co_return;
    }
    const SubscribeData subscribe = SubscribeData::fromJson(snapshot->subscribe);
    kLog.info(QStringLiteral("offline mode: %1 cached nodes from %2")
                  .arg(snapshot->nodes.size())
                  .arg(OfflineCache::formatTime(snapshot->cachedAt)));
    m_subscription.subscribe = subscribe;
    m_offline.cachedAt = snapshot->cachedAt;
    notify(Area::offline);
    m_subscription.error.reset();
    if (m_phase == Phase::loading) setPhase(Phase::idle);
    notify(Area::subscription);
    try {
        const NodeList nodes = snapshot->nodes;
        co_await applyNodes(nodes, subscribe);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("offline apply nodes failed: ") + reason(e));
    }
    if (!self || sessionEnded(session)) co_return;
    startReconnectTimer();
    detach(tryReconnect(false), "reconnect");
}

QCoro::Task<void> Connection::tryReconnect(bool manual) {
    // One attempt at a time: a tick or a tap during an attempt does nothing.
    if (!m_opened || !request::isOfflineMode() || m_offline.reconnecting) co_return;
    QPointer<Connection> self(this);
    const int session = m_session;
    m_offline.reconnecting = true;
    notify(Area::offline);
    try {
        const std::optional<QString> base = co_await request::initApi();
        if (!self) co_return;
        if (!base) {
            if (manual) AppToast::warning(this, i18n::tr(QStringLiteral("offline.reconnect_failed")));
        } else {
            const request::LoginStatus status = co_await request::checkLoginStatus();
            if (!self) co_return;
            switch (status) {
            case request::LoginStatus::loggedIn:
                kLog.info(QStringLiteral("back online"));
                stopReconnectTimer();
                m_offline.cachedAt.reset();
                AppToast::success(this, i18n::tr(QStringLiteral("offline.reconnected")));
                // Online now: the fetch keeps the core for the same node set.
                co_await fetchSubscribe();
                if (!self || sessionEnded(session)) co_return;
                emit backOnline();
                break;
            case request::LoginStatus::loggedOut:
                kLog.warning(QStringLiteral("session expired after reconnect"));
                // Through the panel client: other calls that find the session ended meanwhile
                // wait for this one sign-out (which closes this connection).
                co_await request::endSession();
                if (!self) co_return;
                break;
            case request::LoginStatus::unreachable:
                // Discovery found the panel but it did not answer for the session: stay
                // offline on the offline client, not on the half-working endpoint.
                request::enterOfflineMode();
                if (manual) AppToast::warning(this, i18n::tr(QStringLiteral("offline.reconnect_failed")));
                break;
            }
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        kLog.warning(QStringLiteral("reconnect failed: ") + reason(e));
    }
    if (sessionEnded(session)) co_return;
    m_offline.reconnecting = false;
    notify(Area::offline);
}

void Connection::startReconnectTimer() {
    if (m_reconnectTimer) return;
    m_reconnectTimer = app_clock::clock().createTimer(this);
    connect(m_reconnectTimer, &app_clock::Timer::timeout, this, [this] { detach(tryReconnect(false), "reconnect"); });
    m_reconnectTimer->start(kReconnectInterval);
}

void Connection::stopReconnectTimer() {
    if (!m_reconnectTimer) return;
    m_reconnectTimer->stop();
    m_reconnectTimer->deleteLater();
    m_reconnectTimer = nullptr;
}
