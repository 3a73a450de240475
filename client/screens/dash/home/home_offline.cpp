// Offline mode on the home screen: the snapshot, the reconnect attempts and their timer, the
// expired sign-in found on the way back.
#include "screens/dash/home/home_engine.h"
#include "screens/dash/home/home_page_state.h"

#include "services/app_logger.h"
#include "services/crisp_helper.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"

namespace {

QString reason(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

// Not built yet: filling the screen from the offline snapshot.
QCoro::Task<void> HomePageState::applyOfflineSnapshot() { co_return; }

// Not built yet: one attempt to leave offline mode.
QCoro::Task<void> HomePageState::tryReconnect(bool) { co_return; }

// Not built yet: the 60 s reconnect timer.
void HomePageState::startReconnectTimer() {}

void HomePageState::stopReconnectTimer() {}

QCoro::Task<void> HomePageState::onSessionExpired() {
    QPointer<HomePageState> self(this);
    app_logger::appLogger().warning(QStringLiteral("[Home] session expired after reconnect"));
    stopReconnectTimer();
    // Each step on its own: a proxy setting that cannot be cleared must not leave the core
    // running for a user who is signed out.
    home_engine::HomeEngine& engine = home_engine::engine();
    try {
        co_await engine.clearSystemProxy();
    } catch (const std::exception& e) {
        app_logger::appLogger().warning(QStringLiteral("[Home] sign-out: clear system proxy failed: ") + reason(e));
    }
    try {
        co_await engine.stop();
    } catch (const std::exception& e) {
        app_logger::appLogger().warning(QStringLiteral("[Home] sign-out: stop core failed: ") + reason(e));
    }
    co_await CrispHelper::reset();
    co_await request::logout();
    if (!self) co_return;
    AppToast::warning(this, i18n::tr(QStringLiteral("offline.session_expired")));
    Navigator::instance().replaceAll(Route::Login);
}

// Not built yet: the offline sheet.
QCoro::Task<void> HomePageState::showOfflineSheet() { co_return; }
