/*
 * Converts routing rules to and from their stored JSON, replacing unusable outbound and enabled
 * values with defaults on reading.
 */
#include "models/routing_rule.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Nothing but a boolean false turns a rule off; a missing member, the number 0 or the text "false"
// leaves it on.
bool enabledOf(const Json& map) {
    const Json* v = json_readers::member(map, "enabled");
    return !(v && v->is_boolean() && !v->get<bool>());
}

}  // namespace

RoutingRule RoutingRule::fromJson(const Json& map) {
    RoutingRule rule;
    rule.type = json_readers::text(json_readers::member(map, "type"));
    rule.value = json_readers::text(json_readers::member(map, "value"));
    rule.comment = json_readers::text(json_readers::member(map, "comment"));
    const Json* outbound = json_readers::member(map, "outbound");
    if (outbound && outbound->is_string()) {
        const std::string& o = outbound->get_ref<const std::string&>();
        // The match is exact and case-sensitive, so "Direct" keeps the default "proxy".
        if (o == "proxy" || o == "direct" || o == "block") rule.outbound = QString::fromStdString(o);
    }
    rule.enabled = enabledOf(map);
    return rule;
}

// Writes the keys that fromJson reads, so a member added to one must be added to the other.
// ordered_json keeps them in insertion order.
Json RoutingRule::toJson() const {
    Json map = Json::object();
    map["type"] = type.toStdString();
    map["value"] = value.toStdString();
    map["comment"] = comment.toStdString();
    map["outbound"] = outbound.toStdString();
    map["enabled"] = enabled;
    return map;
}
