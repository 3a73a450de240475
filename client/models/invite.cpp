/*
 * Reads the invite replies into their structs, leaving defaults where data is missing. The figures
 * of "stat" are told apart by position alone, so the indexes below must follow the panel's order.
 */
#include "models/invite.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using json_readers::member;

namespace {

// A value of a list as text; a null one as no value.
QString textAt(const Json& list, size_t index) {
    // The index must be below the list's size, as operator[] does not check it on a const list;
    // statInt makes that test itself.
    return json_readers::text(list[index].is_null() ? nullptr : &list[index]);
}

// The stat value at `index` as a whole number: numbers cut toward zero, integer texts
// parsed; 0 for anything else and beyond the list.
qint64 statInt(const Json& stat, size_t index) {
    if (index >= stat.size()) return 0;
    return json_readers::amount(&stat[index]).value_or(0);
}

}  // namespace

InviteOverview InviteOverview::fromJson(const Json& data) {
    InviteOverview o;
    const Json* codes = member(data, "codes");
    if (codes) o.codes = codeEntries(*codes);
    const Json* statValue = member(data, "stat");
    // The codes are already stored, so a reply without usable figures still lists them.
    if (!statValue || !statValue->is_array()) return o;
    const Json& stat = *statValue;
    // The default "0" stays only when the position is missing; a null there gives an empty text.
    if (!stat.empty()) o.invited = textAt(stat, 0);
    o.totalCommission = statInt(stat, 1);
    o.confirming = statInt(stat, 2);
    if (stat.size() >= 4) o.rate = textAt(stat, 3);
    o.balance = statInt(stat, 4);
    return o;
}

QStringList InviteOverview::codeEntries(const Json& codes) {
    QStringList out;
    if (!codes.is_array()) return out;
    for (const Json& entry : codes) {
        const QString code = entry.is_object() ? json_readers::text(member(entry, "code"))
                                               : json_readers::text(entry.is_null() ? nullptr : &entry);
        // A map without a "code" reads as empty and is dropped here too.
        if (code.isEmpty() || code == QLatin1String("null")) continue;
        out << code;
    }
    return out;
}

CommissionRecord CommissionRecord::fromJson(const Json& map) {
    CommissionRecord r;
    r.createdAt = json_readers::amount(member(map, "created_at")).value_or(0);
    r.getAmount = json_readers::amount(member(map, "get_amount")).value_or(0);
    return r;
}

CommissionConfig CommissionConfig::fromJson(const Json& data) {
    CommissionConfig c;
    const Json* closed = member(data, "withdraw_close");
    c.withdrawClosed = closed && closed->is_number() && closed->get<double>() == 1.0;
    const Json* methods = member(data, "withdraw_methods");
    if (methods && methods->is_array()) {
        QStringList out;
        // A null method becomes an empty text and keeps its place, unlike in codeEntries, which
        // drops such entries.
        for (const Json& m : *methods) out << json_readers::text(m.is_null() ? nullptr : &m);
        // Assigned even when empty, so an empty list stays distinct from an absent one.
        c.withdrawMethods = out;
    }
    return c;
}
