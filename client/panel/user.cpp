#include "panel/user.h"

#include "config.h"
#include "services/request.h"

#include <QUrlQuery>

namespace panel::user {

using json = nlohmann::ordered_json;

QCoro::Task<std::optional<json>> info() {
    const auto client = request::apiClient();
    const QString path = QStringLiteral("user/info");
    const QUrlQuery query;
    const http::Headers headers;
    const http::Response reply = co_await client->get(path, query, headers);
    co_return request::extractData(reply);
}

QCoro::Task<std::optional<SubscribeData>> subscription() {
    const auto client = request::apiClient();
    const QString path = QStringLiteral("user/getSubscribe");
    const QUrlQuery query;
    const http::Headers headers;
    const http::Response reply = co_await client->get(path, query, headers);
    const auto data = request::extractData(reply);
    if (data && data->is_object()) co_return SubscribeData::fromJson(*data);
    co_return std::nullopt;
}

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

QCoro::Task<Redeemed> redeemGiftCard(QString code) {
    Redeemed out;
    out.xboard = config::config().value(QStringLiteral("backend_type")) == QStringLiteral("XBoard");
    const QString path = out.xboard ? QStringLiteral("user/gift-card/redeem") : QStringLiteral("user/redeemgiftcard");
    const json body{{out.xboard ? "code" : "giftcard", code.toStdString()}};
    const http::Headers headers;
    auto client = request::apiClient();
    out.reply = co_await client->post(path, body, headers);
    co_return out;
}

}  // namespace panel::user
