#include "panel/support.h"

#include "services/request.h"

#include <QUrlQuery>

namespace panel::support {

using json = nlohmann::ordered_json;

namespace {

QCoro::Task<std::optional<json>> read(QString path) {
    auto client = request::apiClient();
    const QUrlQuery query;
    const http::Headers headers;
    const http::Response reply = co_await client->get(path, query, headers);
    co_return request::extractData(reply);
}

QCoro::Task<void> send(QString path, json body) {
    auto client = request::apiClient();
    const http::Headers headers;
    co_await client->post(path, body, headers);
}

}  // namespace

QCoro::Task<std::optional<json>> tickets() {
    const QString path = QStringLiteral("user/ticket/fetch");
    co_return co_await read(path);
}

QCoro::Task<std::optional<json>> ticket(int id) {
    // The id rides in the path itself, as the panel's own pages ask for it.
    const QString path = QStringLiteral("user/ticket/fetch?id=%1").arg(id);
    co_return co_await read(path);
}

QCoro::Task<void> openTicket(QString subject, QString message) {
    const QString path = QStringLiteral("user/ticket/save");
    const json body{{"subject", subject.toStdString()}, {"level", 0}, {"message", message.toStdString()}};
    co_await send(path, body);
}

QCoro::Task<void> reply(int id, QString message) {
    const QString path = QStringLiteral("user/ticket/reply");
    const json body{{"id", id}, {"message", message.toStdString()}};
    co_await send(path, body);
}

QCoro::Task<void> closeTicket(int id) {
    const QString path = QStringLiteral("user/ticket/close");
    const json body{{"id", id}};
    co_await send(path, body);
}

QCoro::Task<std::optional<json>> trafficLog() {
    const QString path = QStringLiteral("user/stat/getTrafficLog");
    co_return co_await read(path);
}

}  // namespace panel::support
