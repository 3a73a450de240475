#pragma once
// What the panel's staff does to support tickets, for tests and screenshots: the admin side
// that the client never reaches.
#include "panel/panel_simulator.h"

#include <QString>

#include <optional>

namespace testbed {

// The admin account that answers tickets; not one of the simulator's users.
inline constexpr int kStaffUserId = 9001;

// A staff answer on a ticket, as the admin's reply path writes it: the message, the ticket's
// new update time and its reply status in the flavour's reading. False when there is no
// such ticket.
bool addStaffReply(PanelSimulator& sim, int ticketId, const QString& message);

// A ticket opened by the user the way "user/ticket/save" opens one; its id.
int openTicket(PanelSimulator& sim, PanelUser& user, const QString& subject, const QString& message, int level = 0);

PanelTicket* findTicket(PanelState& state, int ticketId, std::optional<int> ownerId = std::nullopt);

}  // namespace testbed
