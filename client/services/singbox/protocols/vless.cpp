/*
 * Reads VLESS links into node records, checks such a record and writes it as a core outbound, and
 * builds links from the entries of two panel layouts. The security text steers the outbound side:
 * tlsOn decides whether there is a TLS block and isReality whether it carries REALITY keys. Both
 * builders fill a QueryMap with defaults first and replace some of them later, so the order of
 * their set calls matters. They pass readParts to queryLink, the same reader that parseUriInto
 * uses, so keys must be changed on both sides together.
 */
#include "vless.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

namespace {

using P = ProtoUtils;

// The panel's TLS mode: 0 none, 2 REALITY, anything else TLS.
long long tlsMode(const JsonValue* tls, long long fallback) {
    // Both callers pass 0, so an entry without the field has no TLS.
    if (!tls) return fallback;
    // A number no integer holds (55555555555555555543) is neither 0 nor 2, so it means TLS;
    // casting it would be undefined.
    if (tls->is_number()) return json_readers::amount(tls).value_or(1);
    // A mode sent as text, such as "2", is read as its number; text that gives none yields the
    // fallback.
    return P::parseWholeNumber(P::textOf(tls)).value_or(fallback);
}

// A missing field leaves the query as it was: a default set earlier stays, and a key not yet set
// stays out of the link.
void setIfPresent(QueryMap& q, std::string_view key, const JsonValue& map, std::string_view from) {
    if (const JsonValue* v = P::field(map, from)) q.set(key, *v);
}

// Copies the query into fresh VlessSettings, through the store t that holds the texts. The REALITY
// keys are read whatever the security says, because the later steps use them only when isReality
// holds.
void readParts(const UriLinkParts& parts, NodeRecord& r, NodeTextStore& t) {
    const QueryParams& q = parts.query;
    VlessSettings& s = r.settings.emplace<VlessSettings>();
    if (const NodeTextOpt type = q.get("type", t)) s.network = type.text();
    s.security = q.get("security", t);
    s.sni = q.get("sni", t);
    s.host = q.get("host", t);
    s.path = q.get("path", t);
    s.fingerprint = q.get("fp", t);
    s.publicKey = q.get("pbk", t);
    s.shortId = q.get("sid", t);
    s.flow = q.get("flow", t);
    s.alpn = P::commaList(q, "alpn", t);
    s.serviceName = q.get("serviceName", t);
    // Both spellings are needed: buildUriV2Board writes "insecure" and buildUriXboard writes
    // "allowInsecure".
    s.insecure = q.isTrue("allowInsecure") || q.isTrue("insecure");
    P::setBase(r, t, parts.name, parts.host, parts.port);
    // The user id is kept on the record itself, not in the settings, and that is where
    // outboundFault and writeOutbound look for it.
    r.uuid = t.text(parts.userInfo);
}

}  // namespace

bool Vless::parseUriInto(std::string_view link, NodeRecord& r, NodeTextStore& t) {
    return P::readQueryLink(link, readParts, r, t);
}

namespace {

bool isReality(const VlessSettings& s) { return s.security == "reality"; }
// An absent or empty security, which the builders write for mode 0, means no TLS; so does any text
// other than these two.
bool tlsOn(const VlessSettings& s) { return s.security == "tls" || isReality(s); }
// Shared by the fault check and the writer, so that the transport checked is the transport
// written.
outbound::TransportSource transportOf(const VlessSettings& s) { return {s.network, {}, s.host, s.path, s.serviceName}; }

}  // namespace

// Returns the first fault found, going from the server and user id through the flow and REALITY
// keys to the transport.
outbound::Fault Vless::outboundFault(const NodeRecord& node, const VlessSettings& s) {
    if (auto fault = outbound::serverFault(node)) return fault;
    if (node.uuid.empty()) return "no user id";
    // The core knows one flow; any other it refuses to load.
    if (s.flow && !s.flow->empty() && *s.flow != "xtls-rprx-vision")
        return "the flow " + std::string(*s.flow) + " is unknown";
    if (isReality(s)) {
        if (auto fault = outbound::realityFault(s.publicKey, s.shortId)) return fault;
    }
    return outbound::transportFault(transportOf(s));
}

void Vless::writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const VlessSettings& s, std::string_view tag) {
    outbound::begin(w, "vless", tag, node);
    w.member("uuid", node.uuid);
    w.member("domain_resolver", "dns-local");
    w.member("packet_encoding", "xudp");
    // Links from both builders carry an empty "flow" when the panel names none, so an empty value
    // has to be treated like an absent one.
    if (s.flow && !s.flow->empty()) w.member("flow", *s.flow);
    // Without TLS the whole block is left out, instead of being written with "enabled" false.
    if (tlsOn(s)) {
        w.key("tls");
        w.beginObject();
        w.member("enabled", true);
        outbound::serverName(w, {s.sni}, node);
        w.member("insecure", s.insecure);
        outbound::writeAlpn(w, s.alpn);
        // The last argument is true for REALITY, whose sing-box client does not work without uTLS.
        outbound::writeUtls(w, s.fingerprint, isReality(s));
        if (isReality(s)) outbound::writeReality(w, s.publicKey, s.shortId);
        w.endObject();
    }
    outbound::writeTransport(w, transportOf(s));
    w.endObject();
}

// Writes the full set of keys with neutral values first, so a link names even the options its node
// does not use; the later steps then replace what the entry defines.
std::string Vless::buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    const long long mode = tlsMode(P::field(entry, "tls"), 0);
    const JsonValue& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    const JsonValue empty = "";
    QueryMap q;
    q.set("type", P::textOr(entry, "network", "tcp"));
    q.set("encryption", "none");
    q.set("host", empty);
    q.set("path", empty);
    q.set("headerType", "none");
    q.set("quicSecurity", "none");
    q.set("serviceName", empty);
    // Mode 0 gives an empty text, 2 gives "reality" and any other number, such as 1, gives "tls".
    q.set("security", mode == 0 ? "" : mode == 2 ? "reality" : "tls");
    q.set("flow", P::textOr(entry, "flow", ""));
    q.set("fp", P::textOr(tls, "fingerprint", "chrome"));
    q.set("insecure", P::textOr(tls, "allow_insecure", "0"));
    if (mode != 0) q.set("sni", P::textOr(tls, "server_name", ""));
    if (mode == 2) {
        q.set("pbk", P::textOr(tls, "public_key", ""));
        q.set("sid", P::textOr(tls, "short_id", ""));
    }
    P::applyEch(tls, q);
    const JsonValue* encryption = P::field(entry, "encryption");
    const JsonValue* pq = P::field(entry, "encryption_settings");
    // Each condition guards the next: the type is checked before the comparison, and the settings
    // must be an object before fields are read from it. Otherwise "encryption" stays "none".
    if (encryption && encryption->is_string() && *encryption == "mlkem768x25519plus" && pq && pq->is_object()) {
        std::string text = "mlkem768x25519plus.";
        // Kept in named variables because textOf is given their addresses below.
        const JsonValue pqMode = P::valueOr(*pq, "mode", "native");
        const JsonValue rtt = P::valueOr(*pq, "rtt", "1rtt");
        text += P::textOf(&pqMode) + "." + P::textOf(&rtt);
        const std::string padding = P::textOf(*pq, "client_padding");
        // The padding part is optional and sits before the password. With the defaults and a
        // password KEY the text is "mlkem768x25519plus.native.1rtt.KEY"; with a padding P it is
        // "mlkem768x25519plus.native.1rtt.P.KEY".
        if (!padding.empty()) text += "." + padding;
        // Appended in two steps: GCC 12 misreads "." + a temporary string as an overlapping copy.
        text += '.';
        text += P::textOf(*pq, "password");
        q.set("encryption", text);
    }
    // Runs after the empty host, path and serviceName are in place, so the defaults cannot
    // overwrite what it sets.
    P::configureNetworkSettings(entry, q);
    return P::queryLink("vless://", userId, entry, "?", q, target, readParts);
}

std::string Vless::buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    std::string scratch;  // a password that is no text, as text
    const JsonValue& s = XboardHelpers::settings(entry);
    // Backing text for the view net, which may point into it; it must stay alive and unchanged
    // while net is in use.
    std::string networkText;
    const std::string_view net = P::field(s, "network") ? P::textView(s, "network", networkText) : "tcp";
    const JsonValue& transport = XboardHelpers::subMap(s, "network_settings");

    std::string encryption = "none";
    const JsonValue* enc = P::field(s, "encryption");
    // An encryption text counts only when its object is also switched on; otherwise the link says
    // "none".
    if (enc && enc->is_object() && XboardHelpers::flag(P::field(*enc, "enabled"))) {
        encryption = P::field(*enc, "encryption") ? P::textOf(*enc, "encryption") : "none";
    }
    QueryMap q;
    // A starting value only: the xhttp branch below replaces "mode" with its own, so this has to
    // come first.
    q.set("mode", "multi");
    q.set("security", "");
    q.set("encryption", encryption);
    q.set("type", std::string(net));
    q.set("flow", P::textOr(s, "flow", ""));
    const auto fp = XboardHelpers::fingerprint(P::field(s, "utls"));
    const long long mode = tlsMode(P::field(s, "tls"), 0);
    if (mode == 1) {
        const JsonValue& tls = XboardHelpers::subMap(s, "tls_settings");
        q.set("security", "tls");
        if (fp) q.set("fp", *fp);
        setIfPresent(q, "sni", tls, "server_name");
        // Written only when the panel allows it; there is no "0" form in this layout.
        if (XboardHelpers::flag(P::field(tls, "allow_insecure"))) q.set("allowInsecure", "1");
    } else if (mode == 2) {
        const JsonValue& reality = XboardHelpers::subMap(s, "reality_settings");
        q.set("security", "reality");
        q.set("pbk", P::textOr(reality, "public_key", ""));
        q.set("sid", P::textOr(reality, "short_id", ""));
        // One value under two keys; readParts takes the name from "sni" alone.
        const JsonValue serverName = P::valueOr(reality, "server_name", "");
        q.set("sni", serverName);
        q.set("servername", serverName);
        q.set("spx", "/");
        if (fp) q.set("fp", *fp);
    }

    // Looks in the transport settings, then in the entry, and ends with an empty text, so a branch
    // that uses it always writes a "host".
    auto hostWithFallback = [&]() -> JsonValue {
        if (const JsonValue* h = P::field(transport, "host")) return *h;
        if (const JsonValue* h = P::field(entry, "host")) return *h;
        return "";
    };
    // A network without a branch here, such as tcp, adds nothing beyond the "type" already set.
    if (net == "ws") {
        setIfPresent(q, "path", transport, "path");
        const JsonValue* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) setIfPresent(q, "host", *headers, "Host");
    } else if (net == "grpc") {
        setIfPresent(q, "serviceName", transport, "serviceName");
    } else if (net == "h2") {
        // Replaces the "h2" set above, since the link names this transport "http".
        q.set("type", "http");
        setIfPresent(q, "path", transport, "path");
        if (const JsonValue* host = P::field(transport, "host")) q.set("host", XboardHelpers::joined(*host));
    } else if (net == "kcp") {
        const JsonValue* header = P::field(transport, "header");
        const JsonValue* type = header && header->is_object() ? P::field(*header, "type") : nullptr;
        // The default is wrapped in a JsonValue so that both arms of the conditional have the same
        // type.
        q.set("headerType", type ? *type : JsonValue("none"));
        setIfPresent(q, "seed", transport, "seed");
    } else if (net == "httpupgrade" || net == "xhttp") {
        setIfPresent(q, "path", transport, "path");
        q.set("host", hostWithFallback());
        if (net == "xhttp") {
            q.set("mode", P::textOr(transport, "mode", "auto"));
            const JsonValue* extra = P::field(transport, "extra");
            if (extra && extra->is_object() && !extra->empty()) q.set("extra", P::jsonText(*extra));
        }
    }

    // The credential may be held in scratch, which lives until the link is built.
    return P::queryLink("vless://", XboardHelpers::credential(userId, entry, scratch), entry, "?", q, target,
                        readParts);
}
