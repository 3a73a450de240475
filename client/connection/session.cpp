#include "connection/session.h"

#include "connection/connection.h"
#include "connection/connection_engine.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

namespace {

const app_logger::LogArea kLog("Account");

QString reasonText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

void logStep(const char* step, const std::exception& e) {
    kLog.error(QStringLiteral("sign-out: ") + QLatin1String(step) + QStringLiteral(" failed: ") + reasonText(e));
}

}  // namespace

Session::Session(Connection& connection, QObject* parent) : QObject(parent), m_connection(&connection) {
    // A session the panel ends while the client runs, found by any call, signs out here.
    QPointer<Session> self(this);
    request::setSessionEndHandler(this, [self]() -> QCoro::Task<void> {
        if (self) co_await self->signOut(EndReason::sessionEnded);
    });
}

Session::~Session() = default;

void Session::setState(State state) {
    if (state == m_state) return;
    m_state = state;
    emit stateChanged();
}

QCoro::Task<void> Session::signIn(QString token) {
    QPointer<Session> self(this);
    // The sign-in did happen, whoever still waits for it: the credential is kept first.
    const std::optional<QString> held = co_await request::getAuthToken();
    if (held != token) co_await request::saveAuthToken(token);
    if (!self) co_return;
    kLog.info(QStringLiteral("signed in"));
    resume();
}

void Session::resume() {
    if (m_state == State::signedIn || !m_connection) return;
    if (!m_connection->isOpen()) m_connection->open();
    setState(State::signedIn);
}

void Session::setSignedOut() {
    // Told again, it shows the login screen again (a start-up run once more after its error).
    m_state = State::signedOut;
    emit stateChanged();
}

QCoro::Task<void> Session::signOut(EndReason reason) {
    // Once, whoever asked: a later request waits for the sign-out under way.
    if (const std::shared_ptr<SignOutGate> running = m_ending) {
        co_await qCoro(running.get(), &SignOutGate::finished);
        co_return;
    }
    if (m_state == State::signedOut) co_return;
    const auto ending = std::make_shared<SignOutGate>();
    m_ending = ending;
    QPointer<Session> self(this);
    try {
        co_await runSignOut(reason);
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("sign-out failed: ") + reasonText(e));
    }
    if (self) m_ending.reset();
    emit ending->finished();
}

QCoro::Task<void> Session::runSignOut(EndReason reason) {
    QPointer<Session> self(this);
    kLog.info(reason == EndReason::sessionEnded ? QStringLiteral("signing out: the panel ended the session")
                                                : QStringLiteral("signing out"));
    // A sign-out the user asked for forgets the stored session first: one that cannot be
    // forgotten would be taken up again by the next start, so the user stays and learns why.
    if (reason == EndReason::userSignedOut) {
        try {
            co_await request::logout();
        } catch (const std::exception& e) {
            logStep("forgetting the session", e);
            if (self)
                AppToast::error(this,
                                request::extractErrorMessage(e, i18n::tr(QStringLiteral("settings.logout_failed"))));
            co_return;
        }
    }
    if (!self || !m_connection) co_return;
    // Nothing of the account goes on: its nodes, switches and tray entries go now, and flows
    // still under way for it stop.
    Connection& connection = *m_connection;
    connection.close();
    // Each step on its own: a proxy setting that cannot be cleared must not leave the core
    // running for a user who is signed out.
    const std::shared_ptr<connection_engine::Engine> hold = connection.services();
    try {
        co_await hold->clearSystemProxy();
    } catch (const std::exception& e) {
        logStep("clearing the system proxy", e);
    }
    try {
        co_await hold->stop();
    } catch (const std::exception& e) {
        logStep("stopping the core", e);
    }
    if (!self) co_return;
    if (m_chatReset) {
        const ChatReset reset = m_chatReset;
        try {
            co_await reset();
        } catch (const std::exception& e) {
            logStep("resetting the chat", e);
        }
        if (!self) co_return;
    }
    m_lastEndReason = reason;
    setState(State::signedOut);
    if (reason == EndReason::userSignedOut) co_return;
    // The same word as a stored session refused at start-up.
    AppToast::warning(this, i18n::tr(QStringLiteral("offline.session_expired")));
    // The session the panel ended is forgotten last: until then every call that finds the end
    // waits for this sign-out, so it fails only once the screens that made it are gone.
    try {
        co_await request::logout();
    } catch (const std::exception& e) {
        logStep("forgetting the session", e);
    }
}
