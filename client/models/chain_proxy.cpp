/*
 * Converts a chain proxy between its stored map and the struct. Reading repairs where it can
 * instead of rejecting, so an empty name or server, or port 0, can come out of it. Writing puts
 * out every member, including the defaults that reading filled in.
 */
#include "models/chain_proxy.h"

#include "models/json_readers.h"
#include "models/outbound_tags.h"

#include <nlohmann/json.hpp>
#include <charconv>

namespace {

using Json = nlohmann::ordered_json;

// A value that is not text comes through in its JSON form, so the number 42 reads as "42".
QString textOf(const Json& map, const char* key) { return json_readers::text(json_readers::member(map, key)); }

// An integer unchanged; otherwise the whole number its text spells; else 0 ("1080.5" is not one).
qint64 portOf(const Json& map) {
    const Json* v = json_readers::member(map, "port");
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<qint64>();
    const std::string text = json_readers::text(v).toStdString();
    std::string_view digits(text);
    // from_chars takes no plus sign, so "+1080" has to lose it first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    qint64 port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first character it cannot use; without the test on end, "1080.5"
    // would pass as 1080.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return port;
}

}  // namespace

ChainProxy ChainProxy::fromJson(const Json& map) {
    ChainProxy proxy;
    proxy.name = textOf(map, "name");
    const Json* type = json_readers::member(map, "type");
    // The match is exact, so "HTTP" keeps the default socks.
    if (type && type->is_string() && (*type == "socks" || *type == "http"))
        proxy.type = QString::fromStdString(type->get<std::string>());
    proxy.server = textOf(map, "server");
    proxy.port = portOf(map);
    proxy.username = textOf(map, "username");
    proxy.password = textOf(map, "password");
    const QString detour = textOf(map, "detour");
    // Trimming only decides whether the detour is blank; otherwise it is kept with its spaces.
    proxy.detour = detour.trimmed().isEmpty()
                       ? QString::fromUtf8(AutoSelectTag.data(), static_cast<qsizetype>(AutoSelectTag.size()))
                       : detour;
    const Json* enabled = json_readers::member(map, "enabled");
    // Only an explicit false disables the proxy; a missing member or the number 0 leaves it
    // enabled.
    proxy.enabled = !(enabled && enabled->is_boolean() && !enabled->get<bool>());
    return proxy;
}

Json ChainProxy::toJson() const {
    Json map = Json::object();
    map["name"] = name.toStdString();
    map["type"] = type.toStdString();
    map["server"] = server.toStdString();
    map["port"] = port;
    map["username"] = username.toStdString();
    map["password"] = password.toStdString();
    map["detour"] = detour.toStdString();
    map["enabled"] = enabled;
    return map;
}
