#pragma once
// The password-reset screen: a code mailed to the account's address, then a new password
// set with it. Closes back to the login screen after a reset; nobody is signed in here.
#include "email_code_cooldown.h"
#include "shell/navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class ForgotPasswordScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The fields as typed; the view writes them on every edit.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY fieldsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(EmailCodeCooldown* cooldown READ cooldown CONSTANT)
    // The screen's own route, which closes after the reset.
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)

public:
    explicit ForgotPasswordScreenState(QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& v);
    QString code() const { return m_code; }
    void setCode(const QString& v);
    QString password() const { return m_password; }
    void setPassword(const QString& v);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString& v);
    bool loading() const { return m_loading; }
    EmailCodeCooldown* cooldown() const { return m_cooldown; }
    int countdown() const { return m_cooldown->countdown(); }
    Route* route() const { return m_route; }
    void setRoute(Route* route);

    Q_INVOKABLE void sendCode() { sendCodeFlow(); }
    Q_INVOKABLE void handleReset() { handleResetFlow(); }

    QCoro::Task<void> sendCodeFlow();
    QCoro::Task<void> handleResetFlow();
    void startCooldown() { m_cooldown->start(); }

signals:
    void fieldsChanged();
    void loadingChanged();
    void routeChanged();

private:
    void setLoading(bool loading);
    void showMessage(const QString& text, bool success = false);

    QString m_email, m_code, m_password, m_confirmation;
    bool m_loading = false;
    EmailCodeCooldown* m_cooldown;
    QPointer<Route> m_route;
};
