#pragma once
// The sign-in screen: e-mail and password to the panel, the panel's credential stored, and
// the dashboard in place of this screen. Leads to the register and password-reset screens.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class LoginScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The fields as typed; the view writes them on every edit.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // A sign-in is running: the button shows the indicator and every submit is ignored.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The build's title, for the heading.
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)

public:
    explicit LoginScreenState(QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool loading() const { return m_loading; }
    QString appTitle() const;

    Q_INVOKABLE void handleLogin() { handleLoginFlow(); }
    Q_INVOKABLE void openRegister();
    Q_INVOKABLE void openForgotPassword();

    QCoro::Task<void> handleLoginFlow();

signals:
    void emailChanged();
    void passwordChanged();
    void loadingChanged();

private:
    void setLoading(bool loading);
    void showMessage(const QString& text);

    QString m_email;
    QString m_password;
    bool m_loading = false;
};
