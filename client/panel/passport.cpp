/*
 * Signs in, registers, resets a password and asks for an e-mail code. Login and registration read
 * their replies through the same credential helper, but only login saves the result. The other two
 * calls ignore the reply's body, so returning without an exception is their sign of success.
 */
#include "panel/passport.h"

#include "models/json_text.h"
#include "panel/panel_call.h"
#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel::passport {

using json = nlohmann::ordered_json;

namespace {

std::optional<QString> credential(const http::Response& reply) {
    const auto data = request::extractData(reply);
    if (!data || !data->is_object()) return std::nullopt;
    // "auth_data" decides whenever the panel sent it at all: a null one falls back to "token".
    auto it = data->find("auth_data");
    // Only a missing or null "auth_data" falls back. With "token" as "abc", a null "auth_data"
    // gives "abc", but an empty text gives nothing.
    if (it == data->end() || it->is_null()) it = data->find("token");
    if (it == data->end()) return std::nullopt;
    QString text;
    if (it->is_string()) text = QString::fromStdString(it->get<std::string>());
    else if (it->is_number()) text = QString::fromStdString(json_text::dump(*it));
    // A null, a boolean, a list or a map has left the text empty, so those end here as well.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

QCoro::Task<std::optional<QString>> login(QString email, QString password) {
    const QString path = QStringLiteral("passport/auth/login");
    const json body{{"email", email.toStdString()}, {"password", password.toStdString()}};
    const http::Response reply = co_await panel_call::post(path, body);
    const std::optional<QString> token = credential(reply);
    if (!token) co_return std::nullopt;
    const QString stored = *token;
    // Awaited before the return, so a caller that has the token can count on the saving step
    // having finished.
    co_await request::saveAuthToken(stored);
    co_return token;
}

QCoro::Task<std::optional<QString>> registerAccount(QString email, QString password, std::optional<QString> emailCode,
                                                    QString inviteCode) {
    const QString path = QStringLiteral("passport/auth/register");
    json body{{"email", email.toStdString()}, {"password", password.toStdString()}};
    // The two optional fields differ: a code that is present but empty is still sent, while an
    // empty invite is left out.
    if (emailCode) body["email_code"] = emailCode->toStdString();
    if (!inviteCode.isEmpty()) body["invite_code"] = inviteCode.toStdString();
    const http::Response reply = co_await panel_call::post(path, body);
    co_return credential(reply);
}

QCoro::Task<void> resetPassword(QString email, QString password, QString emailCode) {
    const QString path = QStringLiteral("passport/auth/forget");
    const json body{{"email", email.toStdString()},
                    {"password", password.toStdString()},
                    {"email_code", emailCode.toStdString()}};
    const http::Response reply = co_await panel_call::post(path, body);
    Q_UNUSED(reply);
}

QCoro::Task<void> sendEmailCode(QString email) {
    const QString path = QStringLiteral("passport/comm/sendEmailVerify");
    const json body{{"email", email.toStdString()}};
    const http::Response reply = co_await panel_call::post(path, body);
    Q_UNUSED(reply);
}

}  // namespace panel::passport
