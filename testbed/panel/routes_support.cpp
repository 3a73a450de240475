// Support tickets ("user/ticket/*" but withdraw) and the monthly traffic log.
//
// The two flavours read a ticket's "reply_status" the opposite way round: V2Board (and its
// forks) sets 1 when the user writes and 0 when staff answers, new tickets starting at 1;
// XBoard sets 0 when the user writes (waiting) and 1 when staff answers (replied), new
// tickets starting at 0.
#include "panel/panel_simulator.h"
#include "panel/panel_support.h"

#include <QDate>
#include <QDateTime>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// Takes who wrote last and gives the value to store, so callers never handle the flavours' numbers
// themselves. A user's message gives 0 on XBoard and 1 elsewhere; a staff answer gives the
// reverse.
int replyStatusAfter(PanelFlavour flavour, bool byStaff) {
    if (isXBoard(flavour)) return byStaff ? 1 : 0;
    return byStaff ? 0 : 1;
}

// Appends a message and moves the ticket's updatedAt to the same second. It leaves replyStatus
// alone, so each caller sets that itself for the side that wrote.
void addMessage(PanelState& state, PanelTicket& ticket, int userId, const QString& text) {
    const qint64 t = now();
    // The counter belongs to the whole state and holds the last id given out, so message ids are
    // unique across tickets and not just within one. With the counter at 7, the new message gets
    // 8.
    ticket.messages.push_back(PanelTicketMessage{++state.lastTicketMessageId, userId, text, t, t});
    ticket.updatedAt = t;
}

// The ticket row as the list sends it.
json ticketRow(const PanelContext& ctx, const PanelTicket& t) {
    // Both shapes are written out in full because ordered_json sends keys in the order they are
    // inserted, and the flavours differ in that order. XBoard also has a null "message" in the
    // list, which the single-ticket reply fills in.
    if (ctx.xboard()) {
        return json{{"id", t.id},
                    {"level", t.level},
                    {"reply_status", t.replyStatus},
                    {"status", t.status},
                    {"subject", t.subject.toStdString()},
                    {"message", nullptr},
                    {"created_at", t.createdAt},
                    {"updated_at", t.updatedAt},
                    {"user_id", t.userId}};
    }
    return json{{"id", t.id},
                {"user_id", t.userId},
                {"subject", t.subject.toStdString()},
                {"level", t.level},
                {"status", t.status},
                {"reply_status", t.replyStatus},
                {"created_at", t.createdAt},
                {"updated_at", t.updatedAt}};
}

json messageRow(const PanelContext& ctx, const PanelTicket& t, const PanelTicketMessage& m) {
    // Compared with the ticket's owner, not with the caller. The two are the same in the fetch
    // route, which only finds the user's own tickets.
    const bool mine = m.userId == t.userId;
    if (ctx.xboard()) {
        return json{{"id", m.id},
                    {"ticket_id", t.id},
                    {"is_me", mine},
                    {"message", m.message.toStdString()},
                    {"created_at", m.createdAt},
                    {"updated_at", m.updatedAt}};
    }
    return json{{"id", m.id},
                {"user_id", m.userId},
                {"ticket_id", t.id},
                {"message", m.message.toStdString()},
                {"created_at", m.createdAt},
                {"updated_at", m.updatedAt},
                {"is_me", mine}};
}

// Status 0 is open and 1 is closed. Only the save route asks this; openTicket itself does not, so
// a direct caller can give a user a second open ticket.
bool hasOpenTicket(const PanelState& state, int userId) {
    return std::any_of(state.tickets.begin(), state.tickets.end(),
                       [&](const PanelTicket& t) { return t.userId == userId && t.status == 0; });
}

}  // namespace

// Returns the stored ticket itself, so writes through the pointer change the state; do not keep it
// across changes to the ticket list. With an ownerId, another user's ticket gives null just as an
// unknown id does, so the routes answer both alike.
PanelTicket* findTicket(PanelState& state, int ticketId, std::optional<int> ownerId) {
    for (auto& t : state.tickets) {
        if (t.id == ticketId && (!ownerId || t.userId == *ownerId)) return &t;
    }
    return nullptr;
}

// Opens a ticket with its first message and returns the new id, one above the highest in use:
// tickets 1, 2 and 5 give 6, and an empty list gives 1. Subject, message and level are stored as
// they come, so checking them is up to the caller.
int openTicket(PanelSimulator& sim, PanelUser& user, const QString& subject, const QString& message, int level) {
    PanelState& state = sim.state();
    int id = 0;
    for (const auto& t : state.tickets) id = std::max(id, t.id);
    PanelTicket ticket;
    ticket.id = id + 1;
    ticket.userId = user.id;
    ticket.subject = subject;
    ticket.level = level;
    ticket.replyStatus = replyStatusAfter(sim.flavour(), false);
    ticket.createdAt = now();
    // The first message goes in while the ticket is still local, so the state never holds a ticket
    // without one. The push below moves the ticket away, which is why the return value is worked
    // out from id again.
    addMessage(state, ticket, user.id, message);
    state.tickets.push_back(std::move(ticket));
    return id + 1;
}

// Answers as staff, for any user's ticket. Returns false and changes nothing when the id is
// unknown. As the staff message is now the last one, a user who had to wait may write again; the
// ticket's status stays as it was.
bool addStaffReply(PanelSimulator& sim, int ticketId, const QString& message) {
    PanelTicket* ticket = findTicket(sim.state(), ticketId);
    if (!ticket) return false;
    addMessage(sim.state(), *ticket, kStaffUserId, message);
    ticket->replyStatus = replyStatusAfter(sim.flavour(), true);
    return true;
}

void registerSupportRoutes(PanelSimulator& sim) {
    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/ticket/fetch"),
                     [](PanelContext& ctx, PanelUser& user) {
                         const auto id = ctx.input(QStringLiteral("id"));
                         // toInt gives 0 for text that is not a number, so "abc" and "0" get the
                         // list just as a missing id does.
                         if (!id || id->toInt() == 0) {
                             std::vector<const PanelTicket*> mine;
                             for (const auto& t : ctx.state().tickets) {
                                 if (t.userId == user.id) mine.push_back(&t);
                             }
                             // Newest first; tickets of the same second by id.
                             std::stable_sort(mine.begin(), mine.end(), [](const PanelTicket* a, const PanelTicket* b) {
                                 return a->createdAt != b->createdAt ? a->createdAt > b->createdAt : a->id > b->id;
                             });
                             json list = json::array();
                             for (const PanelTicket* t : mine) list.push_back(ticketRow(ctx, *t));
                             return ctx.ok(list);
                         }
                         const PanelTicket* ticket = findTicket(ctx.state(), id->toInt(), user.id);
                         // XBoard calls into the missing record before its own check.
                         if (!ticket) return ctx.xboard() ? ctx.uncaught() : ctx.fail(ctx.tr("Ticket does not exist"));
                         json row = ticketRow(ctx, *ticket);
                         json messages = json::array();
                         for (const auto& m : ticket->messages) messages.push_back(messageRow(ctx, *ticket, m));
                         // XBoard's null is replaced in its place, while V2Board's row has no such
                         // key yet and gets it at the end.
                         row["message"] = messages;
                         return ctx.ok(row);
                     });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/ticket/save"),
                     [](PanelContext& ctx, PanelUser& user) {
                         PanelValidator v(ctx);
                         v.field(QStringLiteral("subject")).required(QStringLiteral("工单主题不能为空"));
                         v.field(QStringLiteral("level"))
                             .required(QStringLiteral("工单等级不能为空"))
                             .oneOf({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                                    QStringLiteral("工单等级参数有误"));
                         v.field(QStringLiteral("message")).required(QStringLiteral("消息不能为空"));
                         if (auto bad = v.failure()) return *bad;
                         // Comes after the field checks, so a bad form reports its field even when
                         // another ticket is open.
                         if (hasOpenTicket(ctx.state(), user.id)) {
                             return ctx.fail(ctx.xboard() ? QStringLiteral("存在未关闭的工单")
                                                          : QStringLiteral("存在其它工单尚未处理"));
                         }
                         // The inputs can be dereferenced because the required rules passed above,
                         // and level is "0", "1" or "2" by now, so toInt cannot fail.
                         openTicket(ctx.simulator(), user, *ctx.input(QStringLiteral("subject")),
                                    *ctx.input(QStringLiteral("message")), ctx.input(QStringLiteral("level"))->toInt());
                         return ctx.ok(true);
                     });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/ticket/reply"),
                     [](PanelContext& ctx, PanelUser& user) {
                         const auto id = ctx.input(QStringLiteral("id"));
                         if (!id) return ctx.fail(ctx.tr("Invalid parameter"));
                         const auto message = ctx.input(QStringLiteral("message"));
                         if (!message) return ctx.fail(QStringLiteral("消息不能为空"));
                         PanelTicket* ticket = findTicket(ctx.state(), id->toInt(), user.id);
                         if (!ticket) return ctx.fail(ctx.tr("Ticket does not exist"));
                         // Checked before the waiting rule, so a closed ticket whose last message
                         // is the user's reports that it is closed.
                         if (ticket->status == 1) return ctx.fail(QStringLiteral("工单已关闭，无法回复"));
                         // V2Board and its forks always make the user wait for an answer; XBoard
                         // does so only when the setting is on.
                         const bool mustWait = !ctx.xboard() || ctx.state().settings.ticketMustWaitReply;
                         // Whose turn it is comes from the author of the last message, not from
                         // replyStatus, whose meaning depends on the flavour. The empty check must
                         // come first, since back() needs an element.
                         if (mustWait && !ticket->messages.empty() && ticket->messages.back().userId == user.id) {
                             return ctx.fail(QStringLiteral("请等待技术支持回复"));
                         }
                         addMessage(ctx.state(), *ticket, user.id, *message);
                         ticket->replyStatus = replyStatusAfter(ctx.flavour(), false);
                         return ctx.ok(true);
                     });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/ticket/close"),
                     [](PanelContext& ctx, PanelUser& user) {
                         const auto id = ctx.input(QStringLiteral("id"));
                         if (!id) return ctx.fail(ctx.tr("Invalid parameter"), 422);
                         PanelTicket* ticket = findTicket(ctx.state(), id->toInt(), user.id);
                         if (!ticket) return ctx.fail(ctx.tr("Ticket does not exist"));
                         // Closing a ticket that is already closed succeeds too and only moves
                         // updatedAt. From here on hasOpenTicket skips it, so the user can open a
                         // new one.
                         ticket->status = 1;
                         // No message is added here, so addMessage does not set the time for us.
                         ticket->updatedAt = now();
                         return ctx.ok(true);
                     });

    // The user's rows since the first day of this month (the panel's month), newest first.
    sim.addUserRoute(
        QStringLiteral("GET"), QStringLiteral("user/stat/getTrafficLog"), [](PanelContext& ctx, PanelUser& user) {
            const QDate today = ctx.state().today();
            // On 17 May this is the start of 1 May, and a record stamped exactly then still
            // counts.
            const qint64 monthStart = ctx.state().dayStart(QDate(today.year(), today.month(), 1));
            std::vector<const PanelTrafficRecord*> rows;
            for (const auto& r : ctx.state().trafficLog) {
                if (r.userId == user.id && r.recordAt >= monthStart) rows.push_back(&r);
            }
            // Stable, so rows with the same recordAt keep the order they have in the log.
            std::stable_sort(rows.begin(), rows.end(), [](const PanelTrafficRecord* a, const PanelTrafficRecord* b) {
                return a->recordAt > b->recordAt;
            });
            json list = json::array();
            for (const PanelTrafficRecord* r : rows) {
                // Both branches send the same five values and differ only in key order. The rate
                // goes out as text here.
                if (ctx.xboard()) {
                    list.push_back(json{{"d", r->d},
                                        {"u", r->u},
                                        {"record_at", r->recordAt},
                                        {"server_rate", r->serverRate.toStdString()},
                                        {"user_id", r->userId}});
                } else {
                    list.push_back(json{{"u", r->u},
                                        {"d", r->d},
                                        {"record_at", r->recordAt},
                                        {"user_id", r->userId},
                                        {"server_rate", r->serverRate.toStdString()}});
                }
            }
            return ctx.ok(list);
        });
}

}  // namespace testbed
