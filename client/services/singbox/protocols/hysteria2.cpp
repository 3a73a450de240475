#include "hysteria2.h"

namespace {
using P = ProtoUtils;
}  // namespace

std::optional<NodeRecord> Hysteria2::parseUri(std::string_view link) {
    auto parts = P::readUriLink(link);
    if (!parts) return std::nullopt;
    const QueryParams& q = parts->query;
    NodeRecord r = P::baseRecord("hysteria2", std::move(parts->name), std::move(parts->host), parts->port);
    NodeRecord raw = P::objectWithRoom(12);
    P::put(raw, "password", std::move(parts->userInfo));
    P::put(raw, "sni", q.value("sni"));
    P::put(raw, "insecure", P::isTrueText(q.get("insecure")));
    if (q.has("obfs")) P::put(raw, "obfs", q.value("obfs"));
    P::put(raw, "obfs_password", q.value("obfs-password"));
    P::put(r, "rawConfig", std::move(raw));
    return r;
}

std::string Hysteria2::buildUriV2Board(std::string_view userId, const NodeRecord& entry) {
    const std::string portText = P::textOf(entry, "port");
    std::string port = portText.substr(0, portText.find(','));
    port = port.substr(0, port.find('-'));
    const NodeRecord& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});

    std::string out = "hysteria2://" + std::string(userId) + "@" + P::formatHost(P::textOf(entry, "host")) +
                      ":" + port + "/?insecure=";
    out += P::field(tls, "allow_insecure") ? P::textOf(tls, "allow_insecure") : "0";
    out += "&sni=" + P::textOf(tls, "server_name");
    if (P::field(entry, "obfs") && P::field(entry, "obfs_password")) {
        out += "&obfs=" + P::textOf(entry, "obfs") + "&obfs-password=" +
               P::encodeComponent(P::textOf(entry, "obfs_password"));
    }
    const bool singlePort = portText.find_first_of(",-") == std::string::npos;
    if (!singlePort && P::field(entry, "mport")) out += "&mport=" + P::textOf(entry, "mport");
    out += "#" + P::encodeComponent(P::textOf(entry, "name"));
    return out;
}

std::string Hysteria2::buildUriXboard(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& s = XboardHelpers::settings(entry);
    const NodeRecord& tls = XboardHelpers::subMap(s, "tls");
    const NodeRecord& obfs = XboardHelpers::subMap(s, "obfs");
    QueryMap q;
    if (const NodeRecord* sni = P::field(tls, "server_name")) q.set("sni", *sni);
    q.set("insecure", XboardHelpers::flag(P::field(tls, "allow_insecure")) ? "1" : "0");
    if (XboardHelpers::flag(P::field(obfs, "open"))) {
        q.set("obfs", "salamander");
        if (const NodeRecord* password = P::field(obfs, "password")) q.set("obfs-password", *password);
    }
    if (!P::textOf(entry, "ports").empty()) q.set("mport", *P::field(entry, "ports"));
    return "hysteria2://" + XboardHelpers::credential(userId, entry) + "@" +
           P::formatHost(P::textOf(entry, "host")) + ":" + P::textOf(entry, "port") + "?" + P::buildQuery(q) +
           "#" + P::encodeComponent(P::textOf(entry, "name"));
}
