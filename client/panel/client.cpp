#include "panel/client.h"

#include "services/request.h"

#include <QUrlQuery>

namespace panel::client {

QCoro::Task<std::optional<nlohmann::ordered_json>> appVersion(QString subscribeToken) {
    auto client = request::apiClient();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), subscribeToken);
    const QString path = QStringLiteral("client/app/getVersion");
    const auto reply = co_await client->get(path, query);
    co_return request::extractData(reply);
}

}  // namespace panel::client
