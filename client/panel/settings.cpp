#include "panel/settings.h"

#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel::settings {

using json = nlohmann::ordered_json;

QCoro::Task<void> setAutoRenewal(bool on) {
    const auto client = request::apiClient();
    const QString path = QStringLiteral("user/update");
    const json body{{"auto_renewal", on ? 1 : 0}};
    const http::Headers headers;
    co_await client->post(path, body, headers);
}

QCoro::Task<void> changePassword(QString oldPassword, QString newPassword) {
    const auto client = request::apiClient();
    const QString path = QStringLiteral("user/changePassword");
    const json body{{"old_password", oldPassword.toStdString()}, {"new_password", newPassword.toStdString()}};
    const http::Headers headers;
    co_await client->post(path, body, headers);
}

QCoro::Task<QuickLogin> quickLogin() {
    const auto client = request::apiClient();
    QuickLogin out;
    out.panel = client->resolve(QString());
    const QString path = QStringLiteral("passport/auth/getQuickLoginUrl");
    const json body = json::object();
    const http::Headers headers;
    const http::Response reply = co_await client->post(path, body, headers);
    const auto data = request::extractData(reply);
    if (data && data->is_string() && !data->get<std::string>().empty())
        out.address = QUrl(QString::fromStdString(data->get<std::string>()), QUrl::StrictMode);
    co_return out;
}

}  // namespace panel::settings
