#pragma once
// The settings page's account actions: the change-password sheet and the logout with its
// confirmation.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class Session;
class Sheet;

namespace settings_page {

// Opens the change-password sheet and returns at once.
void showChangePasswordSheet(QObject* context);
// Asks in a sheet; a confirmation has the session sign out (its steps, and the login
// screen alone) without waiting for it.
QCoro::Task<void> confirmLogout(QPointer<QObject> context, QPointer<Session> session);

}  // namespace settings_page

// The change-password sheet's inputs and its one request. Passwords are sent exactly as
// typed, as the sign-in sends them.
class ChangePasswordSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings page")
    Q_PROPERTY(QString oldPassword READ oldPassword WRITE setOldPassword NOTIFY inputChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY inputChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY inputChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    explicit ChangePasswordSheetState(QObject* parent = nullptr) : QObject(parent) {}

    QString oldPassword() const { return m_old; }
    void setOldPassword(const QString& v);
    QString newPassword() const { return m_new; }
    void setNewPassword(const QString& v);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString& v);
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void submit();
    QCoro::Task<void> submitFlow();

signals:
    void inputChanged();
    void submittingChanged();

private:
    // The open sheet that shows this state, if any.
    Sheet* ownSheet() const;

    QString m_old;
    QString m_new;
    QString m_confirmation;
    bool m_submitting = false;
};
