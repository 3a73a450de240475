/*
 * Builds a JSON body for each setting and posts it through panel_call. The two setters await the
 * reply only for a failure to reach the caller, while quickLogin also reads the reply's data.
 */
#include "panel/settings.h"

#include "panel/panel_call.h"
#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel::settings {

using json = nlohmann::ordered_json;

QCoro::Task<void> setAutoRenewal(bool on) {
    const QString path = QStringLiteral("user/update");
    const json body{{"auto_renewal", on ? 1 : 0}};
    co_await panel_call::post(path, body);
}

QCoro::Task<void> changePassword(QString oldPassword, QString newPassword) {
    const QString path = QStringLiteral("user/changePassword");
    const json body{{"old_password", oldPassword.toStdString()}, {"new_password", newPassword.toStdString()}};
    co_await panel_call::post(path, body);
}

QCoro::Task<QuickLogin> quickLogin() {
    QuickLogin out;
    // Taken before the first suspension, so it is the address of the client current at the start,
    // even if another becomes current while the request runs.
    out.panel = panel_call::client()->resolve(QString());
    const QString path = QStringLiteral("passport/auth/getQuickLoginUrl");
    const json body = json::object();
    const http::Response reply = co_await panel_call::post(path, body);
    const auto data = request::extractData(reply);
    // StrictMode turns malformed text into an invalid QUrl, so address can hold a value and still
    // not be valid.
    if (data && data->is_string() && !data->get<std::string>().empty())
        out.address = QUrl(QString::fromStdString(data->get<std::string>()), QUrl::StrictMode);
    co_return out;
}

}  // namespace panel::settings
