#include "login.h"

#include "auth_reply.h"
#include "connection/session.h"
#include "panel/passport.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/startup_app.h"

#include <QPointer>

#include <stdexcept>

namespace {

app_logger::Logger& log() { return app_logger::appLogger(); }

// The panel answered without a credential.
class MissingToken : public std::runtime_error {
public:
    MissingToken() : std::runtime_error("服务端未返回有效的 auth_data") {}
};

}  // namespace

LoginScreenState::LoginScreenState(QObject* parent) : QObject(parent) {}

void LoginScreenState::setEmail(const QString& email) {
    if (m_email == email) return;
    m_email = email;
    emit emailChanged();
}

void LoginScreenState::setPassword(const QString& password) {
    if (m_password == password) return;
    m_password = password;
    emit passwordChanged();
}

QString LoginScreenState::appTitle() const { return StartupApp::appTitle(); }

void LoginScreenState::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged();
}

void LoginScreenState::showMessage(const QString& text) { AppToast::error(this, text); }

void LoginScreenState::openRegister() { Navigator::instance().push(Route::Register); }

void LoginScreenState::openForgotPassword() { Navigator::instance().push(Route::ForgotPassword); }

QCoro::Task<void> LoginScreenState::handleLoginFlow() {
    if (m_loading) co_return;
    const QString email = m_email.trimmed();
    const QString password = m_password;
    if (email.isEmpty() || password.isEmpty()) {
        showMessage(i18n::tr(QStringLiteral("auth.enter_email_password")));
        co_return;
    }
    setLoading(true);
    log().info(QStringLiteral("[Auth] attempting login, account: ") + auth_reply::maskAccount(email));
    QPointer<LoginScreenState> self(this);

    // After offline mode, or a start-up that found no panel, look for one first.
    if (!request::apiActivated()) {
        std::optional<QString> base;
        try {
            base = co_await request::initApi();
        } catch (const std::exception& e) {
            log().error(QStringLiteral("[Auth] panel discovery failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
        if (!base) {
            setLoading(false);
            showMessage(i18n::tr(QStringLiteral("app.server_unreachable")));
            co_return;
        }
    }

    // The session outlives this screen: a sign-in that completes after the screen went still
    // counts.
    const QPointer<Session> session(&engine_scope::sessionOf(this));
    std::exception_ptr failure;
    std::optional<QString> token;
    try {
        token = co_await panel::passport::login(email, password);
        if (!token) throw MissingToken();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log().error(QStringLiteral("[Auth] login failed: ") + auth_reply::errorText(failure));
        if (!self) co_return;
        setLoading(false);
        // A reply without a credential is no HTTP failure, so it shows the fallback too.
        showMessage(request::extractErrorMessage(failure, i18n::tr(QStringLiteral("auth.login_check_credentials"))));
        co_return;
    }
    // The session opens the connection; the shell shows the dashboard alone for it.
    if (!session) co_return;
    co_await session->signIn(*token);
    // The sign-in holds for this run; the user learns now why the next start asks again.
    if (session && request::sessionOnlyInMemory())
        AppToast::warning(session.data(), i18n::tr(QStringLiteral("auth.session_not_saved")));
}
