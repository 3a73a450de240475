#pragma once
// The register screen: a panel account from e-mail, password and, where the panel asks for
// them, an e-mail code and an invite code; then a sign-in with the new account when the
// panel allows it at once, else back to the login screen. The form follows the panel's
// public settings: e-mail verification, invite force and the allowed e-mail domains.
#include "email_code_cooldown.h"
#include "shell/navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

// What the e-mail domain picker shows: the allowed domains and the one chosen now. The
// sheet closes with the domain tapped.
class EmailSuffixArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the register screen")
    Q_PROPERTY(QStringList suffixes READ suffixes CONSTANT)
    Q_PROPERTY(QString selected READ selected CONSTANT)

public:
    EmailSuffixArgs(QStringList suffixes, QString selected, QObject* parent = nullptr)
        : QObject(parent), m_suffixes(std::move(suffixes)), m_selected(std::move(selected)) {}
    QStringList suffixes() const { return m_suffixes; }
    QString selected() const { return m_selected; }

private:
    QStringList m_suffixes;
    QString m_selected;
};

class RegisterScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The fields as typed; the view writes them on every edit. With allowed domains the
    // e-mail field holds the user name only.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY fieldsChanged)
    Q_PROPERTY(QString invite READ invite WRITE setInvite NOTIFY fieldsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The panel's public settings: those known when the screen opens, then those it reads
    // from the panel again (an admin may have switched on codes or invites since start-up).
    Q_PROPERTY(bool codeRequired READ codeRequired NOTIFY settingsChanged)
    Q_PROPERTY(bool inviteForced READ isInviteForced NOTIFY settingsChanged)
    Q_PROPERTY(QStringList emailSuffixes READ emailSuffixes NOTIFY settingsChanged)
    // The domain the address ends in, when domains are configured ("" otherwise).
    Q_PROPERTY(QString selectedSuffix READ selectedSuffix NOTIFY selectedSuffixChanged)
    Q_PROPERTY(EmailCodeCooldown* cooldown READ cooldown CONSTANT)
    // The screen's own route, which closes after a registration without sign-in.
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)

public:
    explicit RegisterScreenState(QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& v);
    QString code() const { return m_code; }
    void setCode(const QString& v);
    QString password() const { return m_password; }
    void setPassword(const QString& v);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString& v);
    QString invite() const { return m_invite; }
    void setInvite(const QString& v);
    bool loading() const { return m_loading; }
    bool codeRequired() const { return m_codeRequired; }
    bool isInviteForced() const { return m_inviteForced; }
    QStringList emailSuffixes() const { return m_emailSuffixes; }
    QString selectedSuffix() const;
    void setSelectedSuffix(const QString& suffix);
    EmailCodeCooldown* cooldown() const { return m_cooldown; }
    int countdown() const { return m_cooldown->countdown(); }
    Route* route() const { return m_route; }
    void setRoute(Route* route);

    // The address to send: the trimmed field, and "@" with the chosen domain when domains
    // are configured.
    QString buildEmail() const;

    Q_INVOKABLE void sendCode() { sendCodeFlow(); }
    Q_INVOKABLE void showSuffixPicker() { showSuffixPickerFlow(); }
    Q_INVOKABLE void handleRegister() { handleRegisterFlow(); }

    QCoro::Task<void> sendCodeFlow();
    QCoro::Task<void> showSuffixPickerFlow();
    QCoro::Task<void> handleRegisterFlow();
    void startCooldown() { m_cooldown->start(); }

    QCoro::Task<void> refreshSettingsFlow();

signals:
    void fieldsChanged();
    void loadingChanged();
    void selectedSuffixChanged();
    void routeChanged();
    void settingsChanged();

private:
    // The form's settings from config::remoteConfig.
    void applySettings();
    void setLoading(bool loading);
    void showMessage(const QString& text, bool success = false);
    void close();

    QString m_email, m_code, m_password, m_confirmation, m_invite;
    bool m_loading = false;
    bool m_codeRequired = false;
    bool m_inviteForced = true;
    QStringList m_emailSuffixes;
    std::optional<QString> m_selectedSuffix;
    EmailCodeCooldown* m_cooldown;
    QPointer<Route> m_route;
};
