#pragma once
// The panel's support routes: the tickets and their threads, a new ticket, a reply, closing
// one, and the traffic log. Every call takes the client that is current when it starts and
// throws what the request throws; the reads return the reply's data as the panel sends it.
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::support {

// GET "user/ticket/fetch": the user's tickets.
QCoro::Task<std::optional<nlohmann::ordered_json>> tickets();
// GET "user/ticket/fetch?id=...": one ticket with its messages.
QCoro::Task<std::optional<nlohmann::ordered_json>> ticket(int id);
// POST "user/ticket/save": a new ticket of the lowest level.
QCoro::Task<void> openTicket(QString subject, QString message);
// POST "user/ticket/reply".
QCoro::Task<void> reply(int id, QString message);
// POST "user/ticket/close".
QCoro::Task<void> closeTicket(int id);
// GET "user/stat/getTrafficLog": the traffic used per day.
QCoro::Task<std::optional<nlohmann::ordered_json>> trafficLog();

}  // namespace panel::support
