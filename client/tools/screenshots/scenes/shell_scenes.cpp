// The start-up's screens: loading, the error screen with every option, and the offline
// confirmation over it.
#include "scene.h"

#include "config.h"
#include "screens/error/error_screen.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "services/i18n.h"
#include "shell/sheet_presenter.h"

namespace {

using screenshots::Register;
using screenshots::Scene;

void showError() {
    // A build with a support chat, so the fourth tip and the contact button show.
    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QStringLiteral("screenshot-site")}});
    const QDateTime savedAt(QDate(2026, 1, 5), QTime(21, 5));
    Navigator::instance().replaceAll(
        Route::Error,
        new ErrorArgs(i18n::tr(QStringLiteral("app.server_unreachable")), [] {}, [] {}, savedAt));
}

void clearOverrides() { config::detail::setConfigOverrides({}); }

const Register loading{Scene{QStringLiteral("loading"), [] {
                                 auto* status = new LoadingArgs();
                                 status->setStatusKey(QStringLiteral("app.connecting_server"));
                                 Navigator::instance().replaceAll(Route::Loading, status);
                             },
                             {}, 500}};

const Register error{Scene{QStringLiteral("error"), showError, clearOverrides, 500}};

const Register offlineConfirm{Scene{QStringLiteral("offline-confirm"), [] {
                                        showError();
                                        SheetPresenter::instance().present(Sheet::OfflineConfirm,
                                                                           new OfflineConfirmArgs(QStringLiteral("2026-01-05 21:05")));
                                    },
                                    clearOverrides, 700}};

}  // namespace
