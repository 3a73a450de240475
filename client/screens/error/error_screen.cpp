/*
 * Carries out the error screen's actions on the ErrorArgs it was last given. Retry and offline
 * mode are handed on to those args, which may be gone by then, so they are checked for null before
 * use. Going offline and closing are coroutines that suspend at a sheet or at the tray's removal
 * and then go on, while copying the log reports its outcome in a toast.
 */
#include "screens/error/error_screen.h"

#include "models/display_format.h"
#include "platform/app_logger.h"
#include "services/app_exit.h"
#include "services/i18n.h"
#include "services/offline_cache.h"
#include "services/toast.h"
#include "services/tray_service.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const app_logger::LogArea kLog("Error");
}  // namespace

ErrorScreenState::ErrorScreenState(QObject* parent) : QObject(parent) {}

void ErrorScreenState::setArgs(ErrorArgs* args) {
    if (m_args == args) return;
    m_args = args;
    emit argsChanged();
}

bool ErrorScreenState::supportEnabled() const { return CrispHelper::isEnabled(); }

void ErrorScreenState::retry() {
    if (m_args) m_args->retry();
}

QCoro::Task<void> ErrorScreenState::confirmOfflineFlow() {
    // The screen can be destroyed while the sheet is up, so only this guarded pointer may be used
    // after the await.
    QPointer<ErrorScreenState> self(this);
    const auto cachedAt = m_args ? m_args->offlineCachedAt() : std::nullopt;
    const QString time =
        cachedAt ? display_format::onOneLine(OfflineCache::formatTime(*cachedAt)) : QStringLiteral("\u2014");
    auto* sheetArgs = new OfflineConfirmArgs(time);
    const std::optional<bool> yes =
        co_await SheetPresenter::instance().presentFor<bool>(Sheet::OfflineConfirm, sheetArgs);
    if (!self) co_return;
    // An empty answer compares unequal to true, just as a no does. The args are asked again
    // because they may have changed while the sheet was open.
    if (yes == true && self->m_args && self->m_args->offlineAvailable()) self->m_args->enterOfflineMode();
}

// Without a subscription: the error screen has none. open() pushes the page at once, so
// the task has nothing left to wait for.
void ErrorScreenState::contactSupport() { CrispHelper::open(this); }

void ErrorScreenState::copyLog() {
    const std::optional<QString> exported = LogBuffer::instance().exportCompressed();
    if (!exported) {
        AppToast::info(this, i18n::tr(QStringLiteral("error_page.no_log")));
        return;
    }
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(*exported);
    AppToast::success(this, i18n::tr(QStringLiteral("error_page.log_copied")));
}

QCoro::Task<void> ErrorScreenState::closeAppFlow() {
    // The icon would otherwise stay in the tray after the process is gone.
    try {
        // Nothing after this await touches the object, so no guard is needed here.
        co_await TrayService::destroy();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("tray removal failed: ") + app_logger::redact(QString::fromUtf8(e.what())));
    }
    app_exit::endProcess(0);
}
