// Offline mode on the home screen: the reconnect attempts and their timer, the offline sheet.
// An expired sign-in found on the way back is the session's to end.
#include "screens/dash/home/home_offline.h"

#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"

#include "models/display_format.h"
#include "services/offline_cache.h"
#include "services/request.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <chrono>

using connection_flow::detach;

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
