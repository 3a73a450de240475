#pragma once
// The user's support tickets as "user/ticket/fetch" gives them: the list's records, and one
// ticket's thread.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <vector>

// A ticket of the list.
struct TicketRecord {
    int id = 0;
    QString subject;
    qint64 status = 0;  // 1 closed
    // Whose word was last; the panel families read it oppositely (see the ticket list).
    qint64 replyStatus = 0;
    qint64 updatedAt = 0;  // Unix seconds

    // Numbers as integers, reals, texts or booleans (1/0); 0 when unreadable.
    static TicketRecord fromJson(const nlohmann::ordered_json& map);
};

struct TicketMessage {
    QString text;
    // The user's own when "is_me" is true or the number 1; anything else is staff.
    bool mine = false;
    qint64 updatedAt = 0;

    static TicketMessage fromJson(const nlohmann::ordered_json& map);
    bool operator==(const TicketMessage&) const = default;
};

// One ticket with its messages.
struct TicketThread {
    QString subject;
    // Its "status" is the number 1.
    bool closed = false;
    // The "message" items that are maps, in order; none when it is not a list.
    std::vector<TicketMessage> messages;

    static TicketThread fromJson(const nlohmann::ordered_json& map);
    bool operator==(const TicketThread&) const = default;
};
