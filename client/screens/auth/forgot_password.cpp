/*
 * Holds the password-reset form and runs its two requests. The setters signal only real changes;
 * sendCodeFlow leaves the code request to the cooldown object, while handleResetFlow checks the
 * fields, sends them to the panel and closes the screen on success. m_loading spans the reset
 * request and turns away a second submit. The screen may go while that request runs, so members
 * are touched afterwards only once the QPointer taken before it still holds.
 */
#include "forgot_password.h"

#include "auth_reply.h"
#include "panel/passport.h"
#include "platform/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"

// The lambda must stay without captures: its closure is a temporary that ends with the statement,
// while the coroutine may still be suspended.
ForgotPasswordScreenState::ForgotPasswordScreenState(QObject* parent)
    : QObject(parent), m_cooldown(new EmailCodeCooldown(this)) {
    // The panel's public settings are read again as the screen opens, as on the register
    // screen: the admin may have changed them since start-up.
    detached_task::start([]() -> QCoro::Task<void> { co_await request::refreshPanelSettings(); }(),
                         QStringLiteral("[Auth] public settings"));
}

void ForgotPasswordScreenState::setEmail(const QString& v) {
    if (m_email == v) return;
    m_email = v;
    emit fieldsChanged();
}
void ForgotPasswordScreenState::setCode(const QString& v) {
    if (m_code == v) return;
    m_code = v;
    emit fieldsChanged();
}
void ForgotPasswordScreenState::setPassword(const QString& v) {
    if (m_password == v) return;
    m_password = v;
    emit fieldsChanged();
}
void ForgotPasswordScreenState::setConfirmation(const QString& v) {
    if (m_confirmation == v) return;
    m_confirmation = v;
    emit fieldsChanged();
}

void ForgotPasswordScreenState::setRoute(Route* route) {
    if (m_route == route) return;
    m_route = route;
    emit routeChanged();
}

void ForgotPasswordScreenState::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged();
}

void ForgotPasswordScreenState::showMessage(const QString& text, bool success) {
    if (success) AppToast::success(this, text);
    else AppToast::error(this, text);
}

// The typed text is the whole address here, so it serves as both arguments.
QCoro::Task<void> ForgotPasswordScreenState::sendCodeFlow() {
    const QString email = m_email.trimmed();
    co_await m_cooldown->send(email, email);
}

QCoro::Task<void> ForgotPasswordScreenState::handleResetFlow() {
    if (m_loading) co_return;
    const QString email = m_email.trimmed();
    const QString code = m_code.trimmed();
    // Passwords are not trimmed: "abc " and "abc" count as a mismatch, as does an empty
    // confirmation.
    const QString password = m_password;
    const QString confirmation = m_confirmation;
    if (email.isEmpty() || code.isEmpty() || password.isEmpty()) {
        showMessage(i18n::tr(QStringLiteral("auth.fill_all_fields")));
        co_return;
    }
    if (password != confirmation) {
        showMessage(i18n::tr(QStringLiteral("auth.password_mismatch")));
        co_return;
    }

    setLoading(true);
    QPointer<ForgotPasswordScreenState> self(this);
    std::exception_ptr failure;
    try {
        co_await panel::passport::resetPassword(email, password, code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Reads no member, so a failure is logged even when the screen has gone.
        app_logger::appLogger().error(QStringLiteral("[Auth] reset password failed: ") +
                                      auth_reply::errorText(failure));
        if (!self) co_return;
        setLoading(false);
        showMessage(request::extractErrorMessage(failure, i18n::tr(QStringLiteral("auth.reset_retry"))));
        co_return;
    }
    if (!self) co_return;
    // The toast takes this object as its context, so it comes before the pop.
    showMessage(i18n::tr(QStringLiteral("auth.password_reset_ok")), true);
    setLoading(false);
    if (m_route) Navigator::instance().popRoute(m_route);
}
