// The start-up's screens: loading, the error screen with every option, and the offline
// confirmation over it.
#include "scene.h"
#include "scene_support.h"

#include "config.h"
#include "screens/error/error_screen.h"
#include "services/i18n.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

namespace {

using screenshots::Register;
using screenshots::Scene;

void showError() {
    // A build with a support chat, so the fourth tip and the contact button show.
    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QStringLiteral("screenshot-site")}});
    const QDateTime savedAt(QDate(2026, 1, 5), QTime(21, 5));
    Navigator::instance().replaceAll(Route::Error,
                                     new ErrorArgs(
                                         i18n::tr(QStringLiteral("app.server_unreachable")), [] {}, [] {}, savedAt));
}

void clearOverrides() { config::detail::setConfigOverrides({}); }

const Register loading{Scene{QStringLiteral("loading"),
                             [] {
                                 auto* status = new LoadingArgs();
                                 status->setStatusKey(QStringLiteral("app.connecting_server"));
                                 Navigator::instance().replaceAll(Route::Loading, status);
                             },
                             {},
                             500}};

const Register error{Scene{QStringLiteral("error"), showError, clearOverrides, 500}};

// The confirmation as the error screen's offline button opens it, with the save time the
// screen words for it.
const Register offlineConfirm{Scene{QStringLiteral("offline-confirm"),
                                    [] {
                                        showError();
                                        screenshots::settle(300);
                                        if (auto* state = screenshots::findState<ErrorScreenState>())
                                            state->confirmOffline();
                                    },
                                    clearOverrides, 700}};

}  // namespace
