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

// The maps of a data list, each read as a record; none when the data is not a list.
template <typename Record>
std::vector<Record> recordsOf(const std::optional<json>& data) {
    std::vector<Record> out;
    if (!data || !data->is_array()) return out;
    for (const json& entry : *data) {
        if (entry.is_object()) out.push_back(Record::fromJson(entry));
    }
    return out;
}

QCoro::Task<void> send(QString path, json body) {
    auto client = request::apiClient();
    const http::Headers headers;
    co_await client->post(path, body, headers);
}

}  // namespace

QCoro::Task<std::vector<TicketRecord>> tickets() {
    const QString path = QStringLiteral("user/ticket/fetch");
    const std::optional<json> data = co_await read(path);
    co_return recordsOf<TicketRecord>(data);
}

QCoro::Task<std::optional<TicketThread>> ticket(int id) {
    // The id rides in the path itself, as the panel's own pages ask for it.
    const QString path = QStringLiteral("user/ticket/fetch?id=%1").arg(id);
    const std::optional<json> data = co_await read(path);
    if (!data || !data->is_object()) co_return std::nullopt;
    co_return TicketThread::fromJson(*data);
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

QCoro::Task<std::vector<TrafficLogRow>> trafficLog() {
    const QString path = QStringLiteral("user/stat/getTrafficLog");
    const std::optional<json> data = co_await read(path);
    co_return recordsOf<TrafficLogRow>(data);
}

}  // namespace panel::support
