// Offline mode on the home screen: the snapshot, the reconnect attempts and their timer, the
// expired sign-in found on the way back.
#include "screens/dash/home/home_engine.h"
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"

#include "services/app_logger.h"
#include "services/crisp_helper.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <chrono>

namespace {
const app_logger::LogArea kLog("Home");
}  // namespace

using home_flow::detach;

namespace {

constexpr std::chrono::seconds kReconnectInterval{60};

QString reason(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

QCoro::Task<void> HomePageState::applyOfflineSnapshot() {
    QPointer<HomePageState> self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    home_engine::HomeEngine& engine = home_engine::engine();
    const std::optional<OfflineSnapshot> snapshot = co_await engine.loadOfflineCache();
    if (!self) co_return;
    if (!snapshot) {
        kLog.warning(QStringLiteral("offline snapshot unavailable"));
        m_error = i18n::tr(QStringLiteral("offline.cache_unavailable"));
        m_loading = false;
        rebuild();
        startReconnectTimer();
        co_return;
    }
    const SubscribeData subscribe = SubscribeData::fromJson(snapshot->subscribe);
    kLog.info(QStringLiteral("offline mode: %1 cached nodes from %2")
                                     .arg(snapshot->nodes.size())
                                     .arg(OfflineCache::formatTime(snapshot->cachedAt)));
    m_subscribe = subscribe;
    m_offlineCachedAt = snapshot->cachedAt;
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
    startReconnectTimer();
    detach(tryReconnect(false), "reconnect");
}

QCoro::Task<void> HomePageState::tryReconnect(bool manual) {
    // One attempt at a time: a tick or a tap during an attempt does nothing.
    if (!request::isOfflineMode() || m_reconnecting) co_return;
    QPointer<HomePageState> self(this);
    m_reconnecting = true;
    rebuild();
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
                m_offlineCachedAt.reset();
                AppToast::success(this, i18n::tr(QStringLiteral("offline.reconnected")));
                // Online now: the fetch keeps the core for the same node set.
                co_await fetchSubscribe();
                if (!self) co_return;
                detach(fetchNotices(), "fetch notices");
                break;
            case request::LoginStatus::loggedOut:
                kLog.warning(QStringLiteral("session expired after reconnect"));
                // Through the panel client: other calls that find the session ended meanwhile
                // wait for this one sign-out.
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
    m_reconnecting = false;
    rebuild();
}

void HomePageState::startReconnectTimer() {
    if (m_reconnectTimer) return;
    m_reconnectTimer = app_clock::clock().createTimer(this);
    connect(m_reconnectTimer, &app_clock::Timer::timeout, this, [this] { detach(tryReconnect(false), "reconnect"); });
    m_reconnectTimer->start(kReconnectInterval);
}

void HomePageState::stopReconnectTimer() {
    if (!m_reconnectTimer) return;
    m_reconnectTimer->stop();
    m_reconnectTimer->deleteLater();
    m_reconnectTimer = nullptr;
}

QCoro::Task<void> HomePageState::onSessionExpired() {
    QPointer<HomePageState> self(this);
    kLog.warning(QStringLiteral("signing out: the session has ended"));
    stopReconnectTimer();
    // Each step on its own: a proxy setting that cannot be cleared must not leave the core
    // running for a user who is signed out.
    home_engine::HomeEngine& engine = home_engine::engine();
    try {
        co_await engine.clearSystemProxy();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("sign-out: clear system proxy failed: ") + reason(e));
    }
    try {
        co_await engine.stop();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("sign-out: stop core failed: ") + reason(e));
    }
    co_await CrispHelper::reset();
    co_await request::logout();
    if (!self) co_return;
    AppToast::warning(this, i18n::tr(QStringLiteral("offline.session_expired")));
    // A sheet open over any screen (a purchase, a ticket) goes with the screens below it.
    SheetPresenter::instance().dismissAll();
    Navigator::instance().replaceAll(Route::Login);
}

QCoro::Task<void> HomePageState::showOfflineSheet() {
    QPointer<HomePageState> self(this);
    auto* args = new HomeOfflineSheetArgs(offlineCachedAtText(), CrispHelper::isEnabled());
    const std::optional<QString> choice =
        co_await SheetPresenter::instance().presentFor<QString>(Sheet::OfflineInfo, args);
    if (!self || !choice) co_return;
    if (*choice == QLatin1String(HomeOfflineSheetArgs::kReconnect)) {
        co_await tryReconnect(true);
    } else if (*choice == QLatin1String(HomeOfflineSheetArgs::kSupport)) {
        // The chat learns who asks from the subscription shown, the snapshot's while offline.
        const std::optional<SubscribeData> shown = m_subscribe;
        co_await CrispHelper::open(this, shown);
    }
}
