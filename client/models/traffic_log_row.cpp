/*
 * Reads one traffic log entry from JSON, with counters falling back to 0 and the rate kept as
 * text.
 */
#include "models/traffic_log_row.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

using json_readers::member;

namespace {

qint64 intOf(const nlohmann::ordered_json& map, const char* key) {
    return json_readers::lenientInt(member(map, key)).value_or(0);
}

}  // namespace

TrafficLogRow TrafficLogRow::fromJson(const nlohmann::ordered_json& map) {
    TrafficLogRow r;
    r.recordAt = intOf(map, "record_at");
    const nlohmann::ordered_json* rate = member(map, "server_rate");
    // The default covers a null pointer from member(); a rate that is there goes through text(),
    // whatever that yields.
    r.rate = rate ? json_readers::text(rate) : QStringLiteral("1");
    r.upload = intOf(map, "u");
    r.download = intOf(map, "d");
    return r;
}
