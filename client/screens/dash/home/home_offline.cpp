// Offline mode on the home screen: the reconnect attempts and their timer, the expired sign-in
// found on the way back, the offline sheet.
#include "screens/dash/home/home_offline.h"

#include "connection/connection_engine.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"

#include "models/display_format.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/offline_cache.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <chrono>

using connection_flow::detach;

namespace {

const app_logger::LogArea kLog("Home");

QString reason(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

HomeOffline::HomeOffline(HomePageState* home) : QObject(home), m_home(home), m_connection(home->connection()) {
    connect(home, &HomePageState::changed, this, &HomeOffline::changed);
}

void HomeOffline::offlineBannerTapped() { detach(showOfflineSheet(), "offline sheet"); }

void HomeOffline::reconnectTapped() { detach(m_connection.tryReconnect(true), "reconnect"); }

bool HomeOffline::offlineMode() const { return request::isOfflineMode(); }

bool HomeOffline::reconnecting() const { return m_connection.reconnecting(); }

QString HomeOffline::offlineCachedAtText() const {
    const std::optional<QDateTime>& at = m_connection.offlineCachedAt();
    return at ? display_format::onOneLine(OfflineCache::formatTime(*at)) : QStringLiteral("\u2014");
}

QCoro::Task<void> HomeOffline::onSessionExpired() {
    QPointer<HomeOffline> self(this);
    kLog.warning(QStringLiteral("signing out: the session has ended"));
    m_connection.stopReconnectTimer();
    // Each step on its own: a proxy setting that cannot be cleared must not leave the core
    // running for a user who is signed out.
    const std::shared_ptr<connection_engine::Engine> hold = m_connection.services();
    connection_engine::Engine& engine = *hold;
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
    AppToast::warning(m_home, i18n::tr(QStringLiteral("offline.session_expired")));
    // A sheet open over any screen (a purchase, a ticket) goes with the screens below it.
    SheetPresenter::instance().dismissAll();
    Navigator::instance().replaceAll(Route::Login);
}

QCoro::Task<void> HomeOffline::showOfflineSheet() {
    QPointer<HomeOffline> self(this);
    auto* args = new HomeOfflineSheetArgs(offlineCachedAtText(), CrispHelper::isEnabled());
    const std::optional<QString> choice =
        co_await SheetPresenter::instance().presentFor<QString>(Sheet::OfflineInfo, args);
    if (!self || !choice) co_return;
    if (*choice == QLatin1String(HomeOfflineSheetArgs::kReconnect)) {
        co_await m_connection.tryReconnect(true);
    } else if (*choice == QLatin1String(HomeOfflineSheetArgs::kSupport)) {
        // The chat learns who asks from the subscription shown, the snapshot's while offline.
        const std::optional<SubscribeData> shown = m_connection.subscribe();
        co_await CrispHelper::open(m_home, shown);
    }
}
