/*
 * Asks the panel which app version it offers, sending the subscription token as a query item and
 * reading the reply's data map into an AppVersion.
 */
#include "panel/client.h"

#include "panel/panel_call.h"
#include "services/request.h"

#include <QUrlQuery>

namespace panel::client {

QCoro::Task<std::optional<AppVersion>> appVersion(QString subscribeToken) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), subscribeToken);
    const QString path = QStringLiteral("client/app/getVersion");
    const auto reply = co_await panel_call::get(path, query);
    const auto data = request::extractData(reply);
    // Checked first, so that fromJson is only ever given a map.
    if (!data || !data->is_object()) co_return std::nullopt;
    co_return AppVersion::fromJson(*data);
}

}  // namespace panel::client
