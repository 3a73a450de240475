/*
 * Reads Trojan links into node records, checks such a record and writes it as a core outbound, and
 * builds links from the entries of two panel layouts. Both builders collect a QueryMap and end in
 * link, which passes on the same readParts that parseUriInto uses, so the query keys written by
 * the builders and those read there must stay in step. The fault check and the writer both go
 * through isReality and transportOf, so they judge and write the same view of the settings.
 */
#include "trojan.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

namespace {

using P = ProtoUtils;

// Accepts the mode as a number or as text; an absent value, or text that gives no whole number,
// yields the caller's fallback.
long long tlsMode(const JsonValue* tls, long long fallback) {
    if (!tls) return fallback;
    // A number no integer holds (55555555555555555543) is neither 0 nor 2, so it means TLS;
    // casting it would be undefined.
    if (tls->is_number()) return json_readers::amount(tls).value_or(1);
    return P::parseWholeNumber(P::textOf(tls)).value_or(fallback);
}

// A field the map lacks leaves the key out of the query altogether, rather than adding it with an
// empty value.
void setIfPresent(QueryMap& q, std::string_view key, const JsonValue& map, std::string_view from) {
    if (const JsonValue* v = P::field(map, from)) q.set(key, *v);
}

// The settings are built anew, so nothing from an earlier use of the record remains. Texts are
// taken through the store t, which has to live as long as the record uses them.
void readParts(const UriLinkParts& parts, NodeRecord& r, NodeTextStore& t) {
    const QueryParams& q = parts.query;
    TrojanSettings& s = r.settings.emplace<TrojanSettings>();
    s.password = t.text(parts.userInfo);
    // Older links name the TLS server only as "peer".
    s.sni = q.get("sni", t);
    if (!s.sni) s.sni = q.get("peer", t);
    // Without a "type" the network keeps the default of TrojanSettings; buildUriXboard relies on
    // this for tcp, for which it writes no type.
    if (const NodeTextOpt type = q.get("type", t)) s.network = type.text();
    s.host = q.get("host", t);
    s.path = q.get("path", t);
    s.serviceName = q.get("serviceName", t);
    s.allowInsecure = q.isTrue("allowInsecure");
    // The XBoard layout links REALITY servers with these keys, as anytls links do.
    s.security = q.get("security", t);
    // The REALITY keys count only beside a "security" key, which is why buildUriXboard sets that
    // key along with them.
    if (s.security) {
        s.publicKey = q.get("pbk", t);
        s.shortId = q.get("sid", t);
    }
    s.fingerprint = q.get("fp", t);
    s.alpn = P::commaList(q, "alpn", t);
    P::setBase(r, t, parts.name, parts.host, parts.port);
}

std::string link(std::string_view password, const JsonValue& entry, const QueryMap& q, PanelRecordTarget* target) {
    return P::queryLink("trojan://", password, entry, "?", q, target, readParts);
}

}  // namespace

bool Trojan::parseUriInto(std::string_view uri, NodeRecord& r, NodeTextStore& t) {
    return P::readQueryLink(uri, readParts, r, t);
}

namespace {

// The match is exact and case-sensitive; any other value is handled as plain TLS, since Trojan has
// no mode without TLS here.
bool isReality(const TrojanSettings& s) { return s.security == "reality"; }
outbound::TransportSource transportOf(const TrojanSettings& s) {
    return {s.network, {}, s.host, s.path, s.serviceName};
}

}  // namespace

// The first fault found is the one reported. The REALITY keys are examined only when REALITY is in
// use, so stray keys on a plain TLS node do not reject it.
outbound::Fault Trojan::outboundFault(const NodeRecord& node, const TrojanSettings& s) {
    if (auto fault = outbound::serverFault(node)) return fault;
    if (isReality(s)) {
        if (auto fault = outbound::realityFault(s.publicKey, s.shortId)) return fault;
    }
    return outbound::transportFault(transportOf(s));
}

// The writer emits in call order, so the calls must stay nested as they are: the first endObject
// closes "tls", the last one the outbound that begin opened.
void Trojan::writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const TrojanSettings& s,
                           std::string_view tag) {
    outbound::begin(w, "trojan", tag, node);
    w.member("password", s.password);
    w.member("domain_resolver", "dns-local");
    w.key("tls");
    w.beginObject();
    w.member("enabled", true);
    outbound::serverName(w, {s.sni}, node);
    w.member("insecure", s.allowInsecure);
    outbound::writeAlpn(w, s.alpn);
    if (isReality(s)) {
        // The sing-box REALITY client does not work without uTLS, so this branch passes true,
        // while plain TLS goes through writeUtlsWhenOn.
        outbound::writeUtls(w, s.fingerprint, true);
        outbound::writeReality(w, s.publicKey, s.shortId);
    } else {
        outbound::writeUtlsWhenOn(w, s.fingerprint);
    }
    w.endObject();
    outbound::writeTransport(w, transportOf(s));
    w.endObject();
}

std::string Trojan::buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    const JsonValue& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    JsonValue serverName = "";
    // The entry's own server_name wins over the one in the TLS settings; with neither, both "peer"
    // and "sni" are still written, but empty.
    if (const JsonValue* v = P::field(entry, "server_name")) {
        serverName = *v;
    } else if (const JsonValue* t = P::field(tls, "server_name")) {
        serverName = *t;
    }
    const std::string network = P::field(entry, "network") ? P::textOf(entry, "network") : "tcp";
    QueryMap q;
    if (const JsonValue* v = P::field(entry, "allow_insecure")) {
        q.set("allowInsecure", *v);
    } else {
        q.set("allowInsecure", P::textOr(tls, "allow_insecure", "0"));
    }
    q.set("peer", serverName);
    q.set("sni", serverName);
    q.set("type", network);
    if (network == "grpc" || network == "ws") {
        if (const auto settings = P::nestedMap(entry, {"network_settings", "networkSettings"})) {
            if (network == "grpc") {
                setIfPresent(q, "serviceName", *settings, "serviceName");
            } else {
                setIfPresent(q, "path", *settings, "path");
                const JsonValue* headers = P::field(*settings, "headers");
                // Headers that are a list or plain text have no Host to look up, so the link then
                // gets no "host".
                if (headers && headers->is_object()) setIfPresent(q, "host", *headers, "Host");
            }
        }
    }
    P::applyEch(tls, q);
    return link(userId, entry, q, target);
}

std::string Trojan::buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    std::string scratch;  // a password that is no text, as text
    const JsonValue& s = XboardHelpers::settings(entry);
    QueryMap q;
    // An absent mode counts as 1 here, so a node is TLS unless its panel says 2; a mode of 0 takes
    // the TLS branch too.
    if (tlsMode(P::field(s, "tls"), 1) == 2) {
        const JsonValue& reality = XboardHelpers::subMap(s, "reality_settings");
        q.set("security", "reality");
        q.set("pbk", P::textOr(reality, "public_key", ""));
        q.set("sid", P::textOr(reality, "short_id", ""));
        q.set("sni", P::textOr(reality, "server_name", ""));
    } else {
        const JsonValue& tls = XboardHelpers::subMap(s, "tls_settings");
        q.set("allowInsecure", XboardHelpers::flag(P::field(tls, "allow_insecure")) ? "true" : "false");
        const std::string serverName = P::textOf(tls, "server_name");
        // An empty name is left out, so the reader sees no SNI at all instead of an empty one.
        if (!serverName.empty()) {
            q.set("peer", serverName);
            q.set("sni", serverName);
        }
    }
    if (const auto fp = XboardHelpers::fingerprint(P::field(s, "utls"))) q.set("fp", *fp);

    const std::string network = P::field(s, "network") ? P::textOf(s, "network") : "tcp";
    const JsonValue& transport = XboardHelpers::subMap(s, "network_settings");
    // The return type is spelled out because the returns differ: two give a JsonValue and the last
    // a string literal, from which no common type could be deduced.
    auto hostWithFallback = [&]() -> JsonValue {
        if (const JsonValue* h = P::field(transport, "host")) return *h;
        if (const JsonValue* h = P::field(entry, "host")) return *h;
        return "";
    };
    if (network == "ws") {
        q.set("type", "ws");
        setIfPresent(q, "path", transport, "path");
        const JsonValue* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) setIfPresent(q, "host", *headers, "Host");
    } else if (network == "grpc") {
        q.set("type", "grpc");
        setIfPresent(q, "serviceName", transport, "serviceName");
    } else if (network == "h2") {
        // The link calls this transport "http", so the panel's "h2" is not passed on as it stands.
        q.set("type", "http");
        setIfPresent(q, "path", transport, "path");
        if (const JsonValue* host = P::field(transport, "host")) q.set("host", XboardHelpers::joined(*host));
    } else if (network == "httpupgrade" || network == "xhttp") {
        q.set("type", network);
        setIfPresent(q, "path", transport, "path");
        q.set("host", hostWithFallback());
        if (network == "xhttp") {
            q.set("mode", P::textOr(transport, "mode", "auto"));
            const JsonValue* extra = P::field(transport, "extra");
            // An empty object or a value of another kind adds no "extra" key.
            if (extra && extra->is_object() && !extra->empty()) q.set("extra", P::jsonText(*extra));
        }
    }
    // The password may lie in scratch, which therefore has to live until link returns.
    return link(XboardHelpers::credential(userId, entry, scratch), entry, q, target);
}
