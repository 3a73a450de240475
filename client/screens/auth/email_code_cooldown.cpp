#include "email_code_cooldown.h"

#include "auth_reply.h"
#include "panel/passport.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"

#include <chrono>

EmailCodeCooldown::EmailCodeCooldown(QObject* parent) : QObject(parent) {
    // The label names its action in the current language.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &EmailCodeCooldown::changed);
}

QString EmailCodeCooldown::label() const {
    if (m_countdown < 1) return i18n::tr(QStringLiteral("auth.send_code"));
    return QString::number(m_countdown) + QLatin1Char('s');
}

void EmailCodeCooldown::start() {
    m_countdown = kSeconds;
    emit changed();
    if (m_timer) m_timer->stop();
    else {
        // A child of this object: it goes, and stops, with the screen.
        m_timer = app_clock::clock().createTimer(this);
        connect(m_timer, &app_clock::Timer::timeout, this, &EmailCodeCooldown::tick);
    }
    m_timer->start(std::chrono::seconds(1));
}

void EmailCodeCooldown::tick() {
    --m_countdown;
    if (m_countdown <= 0) {
        m_countdown = 0;
        m_timer->stop();
    }
    emit changed();
}

void EmailCodeCooldown::setSending(bool sending) {
    if (m_sending == sending) return;
    m_sending = sending;
    emit changed();
}

QCoro::Task<void> EmailCodeCooldown::send(QString typed, QString address) {
    // Without this a second tap while the first request runs mails two codes, and the
    // panel answers the second with its resend refusal.
    if (!canSend()) co_return;
    if (typed.isEmpty()) {
        AppToast::error(this, i18n::tr(QStringLiteral("auth.email_first")));
        co_return;
    }
    QPointer<EmailCodeCooldown> self(this);
    setSending(true);
    std::exception_ptr failure;
    try {
        co_await panel::passport::sendEmailCode(address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        app_logger::appLogger().error(QStringLiteral("[Auth] send verification code failed: ") +
                                      auth_reply::errorText(failure));
        if (!self) co_return;
        setSending(false);
        AppToast::error(this, request::extractErrorMessage(failure, i18n::tr(QStringLiteral("auth.send_code_failed"))));
        co_return;
    }
    if (!self) co_return;
    m_sending = false;
    AppToast::success(this, i18n::tr(QStringLiteral("auth.code_sent")));
    start();
}
