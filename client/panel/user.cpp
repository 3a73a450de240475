#include "panel/user.h"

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

QCoro::Task<http::Response> subscribeReply() {
    const std::shared_ptr<http::Client> client = request::apiClient();
    const QString path = QStringLiteral("user/getSubscribe");
    co_return co_await client->get(path);
}

}  // namespace panel::user
