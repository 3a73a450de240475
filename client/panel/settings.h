#pragma once
// The panel's account-settings routes: auto-renewal, the password and the website's quick
// sign-in. Every call takes the client that is current when it starts and throws a PanelError.
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::settings {

// POST "user/update" with "auto_renewal" 1 or 0.
QCoro::Task<void> setAutoRenewal(bool on);

// POST "user/changePassword".
QCoro::Task<void> changePassword(QString oldPassword, QString newPassword);

// POST "passport/auth/getQuickLoginUrl": the website's sign-in address (nothing when the data
// is no non-empty text), with the panel address the call went to, which the address must
// belong to before it is opened.
struct QuickLogin {
    QUrl panel;
    std::optional<QUrl> address;
};
QCoro::Task<QuickLogin> quickLogin();

}  // namespace panel::settings
