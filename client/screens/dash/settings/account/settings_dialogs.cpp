/*
 * Runs two account actions: changing the password and logging out after a confirmation. The
 * password sheet's state holds the three inputs, checks them locally and makes one panel request,
 * then either closes its sheet or unlocks it for another try. The logout waits for an answer from
 * its own sheet and then starts the session's sign-out. Both flows check after the wait that the
 * objects they need still exist.
 */
#include "screens/dash/settings/account/settings_dialogs.h"

#include "connection/connection.h"
#include "connection/session.h"
#include "panel/settings.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include <nlohmann/json.hpp>

namespace {
const app_logger::LogArea kLog("Settings");
}  // namespace

namespace {

using json = nlohmann::ordered_json;

// Exception text passes through redact() before it goes to the log.
QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

namespace settings_page {

void showChangePasswordSheet(QObject* context) {
    (void)context;
    SheetPresenter::instance().present(Sheet::ChangePassword, new ChangePasswordSheetState());
}

QCoro::Task<void> confirmLogout(QPointer<QObject> context, QPointer<Session> session) {
    const std::optional<bool> yes = co_await SheetPresenter::instance().presentFor<bool>(Sheet::LogoutConfirm);
    // The answer is optional: a sheet closed without one gives nullopt, which differs from true
    // and so counts as a no. The pointers are tested after the wait, since page and session may
    // have gone while the sheet was open.
    if (yes != true || !context || !session) co_return;
    kLog.info(QStringLiteral("logging out"));
    connection_flow::detach(session->signOut(Session::EndReason::userSignedOut), "logout");
}

}  // namespace settings_page

void ChangePasswordSheetState::setOldPassword(const QString& v) {
    if (v == m_old) return;
    m_old = v;
    emit inputChanged();
}

void ChangePasswordSheetState::setNewPassword(const QString& v) {
    if (v == m_new) return;
    m_new = v;
    emit inputChanged();
}

void ChangePasswordSheetState::setConfirmation(const QString& v) {
    if (v == m_confirmation) return;
    m_confirmation = v;
    emit inputChanged();
}

// Matches by state identity among the open sheets, so null tells submitFlow() that there is no
// sheet left to close or unlock.
Sheet* ChangePasswordSheetState::ownSheet() const {
    for (Sheet* sheet : SheetPresenter::instance().openSheets())
        if (sheet->state() == this) return sheet;
    return nullptr;
}

void ChangePasswordSheetState::submit() {
    // The pointer is a parameter rather than a capture: parameters are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the first suspension.
    [](QPointer<ChangePasswordSheetState> self) -> QCoro::Task<void> {
        try {
            if (self) co_await self->submitFlow();
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("password change failed: ") + errorText(e));
        }
    }(this);
}

QCoro::Task<void> ChangePasswordSheetState::submitFlow() {
    if (m_submitting) co_return;
    // Blank inputs count as empty; what is sent is exactly what was typed.
    if (m_old.trimmed().isEmpty() || m_new.trimmed().isEmpty()) {
        AppToast::error(this, i18n::tr(QStringLiteral("settings.fill_password")));
        co_return;
    }
    // Compared untrimmed, so a trailing space in only one of the two fields is a mismatch.
    if (m_new != m_confirmation) {
        AppToast::error(this, i18n::tr(QStringLiteral("settings.password_mismatch")));
        co_return;
    }
    QPointer<ChangePasswordSheetState> self(this);
    m_submitting = true;
    emit submittingChanged();
    try {
        // The copies live in the coroutine frame and stay valid if this object is deleted during
        // the request.
        const QString oldPassword = m_old;
        const QString newPassword = m_new;
        co_await panel::settings::changePassword(oldPassword, newPassword);
        if (!self) co_return;
        Sheet* sheet = self->ownSheet();
        if (!sheet) co_return;
        // The toast goes to the window's overlay, which outlives the sheet.
        AppToast::success(self, i18n::tr(QStringLiteral("settings.password_changed")));
        sheet->close(true);
    } catch (const std::exception& e) {
        // Without an open sheet the failure is not shown, and nothing needs unlocking.
        if (!self || !self->ownSheet()) co_return;
        AppToast::error(self, request::extractErrorMessage(e, i18n::tr(QStringLiteral("settings.change_failed"))));
        self->m_submitting = false;
        emit self->submittingChanged();
    }
}
