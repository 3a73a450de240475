/*
 * Turns the panel's replies into ticket and traffic records. The reads fetch optional JSON through
 * panel_reads and hand it to the models, while the writes post a body and drop the reply. Nothing
 * is kept between calls, so the effect of a write shows only after another fetch.
 */
#include "panel/support.h"

#include "panel/panel_reads.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace panel::support {

using json = nlohmann::ordered_json;

QCoro::Task<std::vector<TicketRecord>> tickets() {
    const QString path = QStringLiteral("user/ticket/fetch");
    const std::optional<json> data = co_await panel_reads::getData(path);
    co_return panel_reads::recordsOf<TicketRecord>(data);
}

QCoro::Task<std::optional<TicketThread>> ticket(int id) {
    // The id rides in the path itself, as the panel's own pages ask for it.
    const QString path = QStringLiteral("user/ticket/fetch?id=%1").arg(id);
    const std::optional<json> data = co_await panel_reads::getData(path);
    // The presence test comes first, since data may be dereferenced only when it holds a value.
    if (!data || !data->is_object()) co_return std::nullopt;
    co_return TicketThread::fromJson(*data);
}

QCoro::Task<void> openTicket(QString subject, QString message) {
    const QString path = QStringLiteral("user/ticket/save");
    const json body{{"subject", subject.toStdString()}, {"level", 0}, {"message", message.toStdString()}};
    co_await panel_reads::postData(path, body);
}

QCoro::Task<void> reply(int id, QString message) {
    const QString path = QStringLiteral("user/ticket/reply");
    const json body{{"id", id}, {"message", message.toStdString()}};
    co_await panel_reads::postData(path, body);
}

QCoro::Task<void> closeTicket(int id) {
    const QString path = QStringLiteral("user/ticket/close");
    // The inner pair makes an object with one member; a flat {"id", id} would become a two-element
    // array instead.
    const json body{{"id", id}};
    co_await panel_reads::postData(path, body);
}

QCoro::Task<std::vector<TrafficLogRow>> trafficLog() {
    const QString path = QStringLiteral("user/stat/getTrafficLog");
    const std::optional<json> data = co_await panel_reads::getData(path);
    co_return panel_reads::recordsOf<TrafficLogRow>(data);
}

}  // namespace panel::support
