/*
 * Turns AnyTLS nodes from share links and two panel formats into node records, and writes a record
 * as an outbound of the core configuration. The three sources meet in readParts: link parsing uses
 * it directly, and both panel builders pass it to queryLink together with the query they
 * assembled. The fault check and the writer both derive the transport through transportOf, so what
 * is checked is what gets written.
 */
#include "anytls.h"

#include <algorithm>

namespace {
using P = ProtoUtils;
void readParts(const UriLinkParts& parts, NodeRecord& r, NodeTextStore& t) {
    const QueryParams& q = parts.query;
    AnyTlsSettings& s = r.settings.emplace<AnyTlsSettings>();
    s.password = t.text(parts.userInfo);
    s.sni = q.get("sni", t);
    s.fingerprint = q.get("fp", t);
    s.security = q.get("security", t);
    s.publicKey = q.get("pbk", t);
    s.shortId = q.get("sid", t);
    // Assigned only when the link has a type, so that a link without one keeps the default network
    // of AnyTlsSettings.
    if (const NodeTextOpt type = q.get("type", t)) s.network = type.text();
    s.host = q.get("host", t);
    s.path = q.get("path", t);
    s.serviceName = q.get("serviceName", t);
    s.insecure = q.isTrue("insecure");
    s.alpn = P::commaList(q, "alpn", t);
    P::setBase(r, t, parts.name, parts.host, parts.port);
}

}  // namespace

bool AnyTls::parseUriInto(std::string_view link, NodeRecord& r, NodeTextStore& t) {
    return P::readQueryLink(link, readParts, r, t);
}

namespace {

bool isReality(const AnyTlsSettings& s) { return s.security == "reality"; }
// A list holding only empty texts counts as no list, so the writer falls back to its default
// protocols instead of naming none.
bool hasAlpn(const AnyTlsSettings& s) {
    return s.alpn && std::any_of(s.alpn.begin(), s.alpn.end(), [](NodeText p) { return !p.empty(); });
}
outbound::TransportSource transportOf(const AnyTlsSettings& s) {
    return {s.network, {}, s.host, s.path, s.serviceName};
}

}  // namespace

// Returns the first fault found: server, then Reality keys, then transport. The keys are checked
// only in Reality mode, so leftover key values do not reject a plain TLS node.
outbound::Fault AnyTls::outboundFault(const NodeRecord& node, const AnyTlsSettings& s) {
    if (auto fault = outbound::serverFault(node)) return fault;
    if (isReality(s)) {
        if (auto fault = outbound::realityFault(s.publicKey, s.shortId)) return fault;
    }
    return outbound::transportFault(transportOf(s));
}

// The text is streamed, so the order of calls is the order of keys in the document. The object
// opened by outbound::begin stays open until the last endObject, after the transport.
void AnyTls::writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const AnyTlsSettings& s,
                           std::string_view tag) {
    outbound::begin(w, "anytls", tag, node);
    w.member("password", s.password);
    w.member("domain_resolver", "dns-local");
    w.key("tls");
    w.beginObject();
    w.member("enabled", true);
    outbound::serverName(w, {s.sni}, node);
    w.member("insecure", s.insecure);
    // The link's protocols where it names any; else the ones the core's AnyTLS peers expect.
    if (hasAlpn(s)) {
        outbound::writeAlpn(w, s.alpn);
    } else {
        w.key("alpn");
        w.beginArray();
        w.value("h2");
        w.value("http/1.1");
        w.endArray();
    }
    outbound::writeUtls(w, s.fingerprint, isReality(s));
    if (isReality(s)) outbound::writeReality(w, s.publicKey, s.shortId);
    w.endObject();
    outbound::writeTransport(w, transportOf(s));
    w.endObject();
}

std::string AnyTls::buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    const JsonValue& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    QueryMap q;
    q.set("type", P::textOr(entry, "network", "tcp"));
    // A value on the entry itself wins over the one in its TLS settings, and "0" applies when
    // neither has it. The server name below follows the same order, but is left out of the query
    // when both lack it.
    if (const JsonValue* v = P::field(entry, "insecure")) {
        q.set("insecure", *v);
    } else {
        q.set("insecure", P::textOr(tls, "allow_insecure", "0"));
    }
    q.set("fp", P::textOr(tls, "fingerprint", "chrome"));
    if (const JsonValue* sni = P::field(entry, "server_name")) {
        q.set("sni", *sni);
    } else if (const JsonValue* tlsSni = P::field(tls, "server_name")) {
        q.set("sni", *tlsSni);
    }
    const JsonValue* mode = P::field(entry, "tls");
    // Only a numeric 2 selects Reality; a text "2" does not. Any other mode leaves security, pbk
    // and sid out of the query.
    if (mode && mode->is_number() && mode->get<double>() == 2.0) {
        q.set("security", "reality");
        q.set("pbk", P::textOr(tls, "public_key", ""));
        q.set("sid", P::textOr(tls, "short_id", ""));
    }
    if (P::field(entry, "network") && P::field(entry, "network_settings")) P::configureNetworkSettings(entry, q);
    return P::queryLink("anytls://", userId, entry, "/?", q, target, readParts);
}

std::string AnyTls::buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    std::string scratch;  // a password that is no text, as text
    const JsonValue& tls = XboardHelpers::subMap(XboardHelpers::settings(entry), "tls");
    QueryMap q;
    if (const JsonValue* sni = P::field(tls, "server_name")) q.set("sni", *sni);
    // Reduced to 1 or 0 whatever form the panel uses, with 0 when the field is absent.
    q.set("insecure", XboardHelpers::flag(P::field(tls, "allow_insecure")) ? 1 : 0);
    return P::queryLink("anytls://", XboardHelpers::credential(userId, entry, scratch), entry, "?", q, target,
                        readParts);
}
