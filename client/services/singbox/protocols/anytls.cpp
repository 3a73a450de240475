#include "anytls.h"

namespace {
using P = ProtoUtils;
}  // namespace

std::optional<NodeRecord> AnyTls::parseUri(std::string_view link) {
    auto parts = P::readUriLink(link);
    if (!parts) return std::nullopt;
    const QueryParams& q = parts->query;
    NodeRecord r = P::baseRecord("anytls", std::move(parts->name), std::move(parts->host), parts->port);
    NodeRecord raw = P::objectWithRoom(12);
    P::put(raw, "password", std::move(parts->userInfo));
    for (const char* key : {"sni", "fp", "security", "pbk", "sid"}) P::put(raw, key, q.value(key));
    auto type = q.get("type");
    P::put(raw, "type", type ? std::move(*type) : std::string("tcp"));
    for (const char* key : {"host", "path", "serviceName"}) P::put(raw, key, q.value(key));
    P::put(raw, "insecure", P::isTrueText(q.get("insecure")));
    P::put(r, "rawConfig", std::move(raw));
    return r;
}

std::string AnyTls::buildUriV2Board(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    QueryMap q;
    q.set("type", P::valueOr(entry, "network", "tcp"));
    if (const NodeRecord* v = P::field(entry, "insecure")) {
        q.set("insecure", *v);
    } else {
        q.set("insecure", P::valueOr(tls, "allow_insecure", 0));
    }
    q.set("fp", P::valueOr(tls, "fingerprint", "chrome"));
    if (const NodeRecord* sni = P::field(entry, "server_name")) {
        q.set("sni", *sni);
    } else if (const NodeRecord* tlsSni = P::field(tls, "server_name")) {
        q.set("sni", *tlsSni);
    }
    const NodeRecord* mode = P::field(entry, "tls");
    if (mode && mode->is_number() && mode->get<double>() == 2.0) {
        q.set("security", "reality");
        q.set("pbk", P::valueOr(tls, "public_key", ""));
        q.set("sid", P::valueOr(tls, "short_id", ""));
    }
    if (P::field(entry, "network") && P::field(entry, "network_settings")) P::configureNetworkSettings(entry, q);
    return "anytls://" + std::string(userId) + "@" + P::formatHost(P::textOf(entry, "host")) + ":" +
           P::textOf(entry, "port") + "/?" + P::buildQuery(q) + "#" + P::encodeComponent(P::textOf(entry, "name"));
}

std::string AnyTls::buildUriXboard(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& tls = XboardHelpers::subMap(XboardHelpers::settings(entry), "tls");
    QueryMap q;
    if (const NodeRecord* sni = P::field(tls, "server_name")) q.set("sni", *sni);
    q.set("insecure", XboardHelpers::flag(P::field(tls, "allow_insecure")) ? 1 : 0);
    return "anytls://" + XboardHelpers::credential(userId, entry) + "@" + P::formatHost(P::textOf(entry, "host")) +
           ":" + P::textOf(entry, "port") + "?" + P::buildQuery(q) + "#" +
           P::encodeComponent(P::textOf(entry, "name"));
}
