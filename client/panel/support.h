#pragma once
// The panel's support routes: the tickets and their threads, a new ticket, a reply, closing
// one, and the traffic log. Every call takes the client that is current when it starts and
// throws a PanelError.
#include "models/ticket.h"
#include "models/traffic_log_row.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace panel::support {

// GET "user/ticket/fetch": the user's tickets, the entries that are maps; none when the data
// is not a list.
QCoro::Task<std::vector<TicketRecord>> tickets();
// GET "user/ticket/fetch?id=...": one ticket with its messages; nothing when the data is not
// a map.
QCoro::Task<std::optional<TicketThread>> ticket(int id);
// POST "user/ticket/save": a new ticket of the lowest level.
QCoro::Task<void> openTicket(QString subject, QString message);
// POST "user/ticket/reply".
QCoro::Task<void> reply(int id, QString message);
// POST "user/ticket/close".
QCoro::Task<void> closeTicket(int id);
// GET "user/stat/getTrafficLog": the traffic used per day, the entries that are maps; none
// when the data is not a list.
QCoro::Task<std::vector<TrafficLogRow>> trafficLog();

}  // namespace panel::support
