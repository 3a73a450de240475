#pragma once
// The panel's passport routes: sign-in, registration, the password reset and the e-mail code.
// Every call takes the client that is current when it starts and throws a PanelError.
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::passport {

// POST "passport/auth/login": the sign-in credential, the data map's "auth_data", else its
// "token", exactly as the panel sent it (a number in its text form). It is stored before the
// call returns (the sign-in did happen, whoever is still waiting); nothing when the data is
// no map or the value is missing, empty or neither text nor number.
QCoro::Task<std::optional<QString>> login(QString email, QString password);

// POST "passport/auth/register"; the code and the invite are sent only when given. The reply
// carries the new account's sign-in as the login's does: its credential, read the same way
// and not stored (the caller signs in with it); nothing when the reply holds none.
QCoro::Task<std::optional<QString>> registerAccount(QString email, QString password, std::optional<QString> emailCode,
                                                    QString inviteCode);

// POST "passport/auth/forget": the new password with the e-mail's code.
QCoro::Task<void> resetPassword(QString email, QString password, QString emailCode);

// POST "passport/comm/sendEmailVerify".
QCoro::Task<void> sendEmailCode(QString email);

}  // namespace panel::passport
