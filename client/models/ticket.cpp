/*
 * Reads support tickets from JSON in two shapes: a flat record for the list, and a thread that
 * hands its message objects to TicketMessage::fromJson. Numeric fields fall back to 0, while the
 * closed and mine flags are tested more strictly.
 */
#include "models/ticket.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

using json_readers::member;

namespace {

qint64 intOf(const nlohmann::ordered_json& map, const char* key) {
    return json_readers::lenientInt(member(map, key)).value_or(0);
}

// Accepts 1 and 1.0; a null pointer, a boolean or the text "1" gives false.
bool isNumberOne(const nlohmann::ordered_json* v) { return v && v->is_number() && v->get<double>() == 1.0; }

}  // namespace

TicketRecord TicketRecord::fromJson(const nlohmann::ordered_json& map) {
    TicketRecord t;
    t.id = static_cast<int>(intOf(map, "id"));
    t.subject = json_readers::text(member(map, "subject"));
    t.status = intOf(map, "status");
    t.replyStatus = intOf(map, "reply_status");
    t.updatedAt = intOf(map, "updated_at");
    return t;
}

TicketMessage TicketMessage::fromJson(const nlohmann::ordered_json& map) {
    TicketMessage m;
    m.text = json_readers::text(member(map, "message"));
    const nlohmann::ordered_json* mine = member(map, "is_me");
    // The boolean needs its own test because isNumberOne rejects true.
    m.mine = (mine && mine->is_boolean() && mine->get<bool>()) || isNumberOne(mine);
    m.updatedAt = intOf(map, "updated_at");
    return m;
}

TicketThread TicketThread::fromJson(const nlohmann::ordered_json& map) {
    TicketThread t;
    t.subject = json_readers::text(member(map, "subject"));
    t.closed = isNumberOne(member(map, "status"));
    const nlohmann::ordered_json* list = member(map, "message");
    if (list && list->is_array()) {
        for (const auto& m : *list) {
            // Array items that are not objects are skipped, so messages can be shorter than the
            // list; the rest keep their order.
            if (m.is_object()) t.messages.push_back(TicketMessage::fromJson(m));
        }
    }
    return t;
}
