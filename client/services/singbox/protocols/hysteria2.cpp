/*
 * Reads hysteria2 links into node records, builds such links from two forms of panel entry, and
 * writes a record as the core's outbound. readParts is the shared step that fills a record:
 * parseUriInto passes it to the link reader, and buildUriXboard passes it on together with its
 * record target. outboundFault and writeOutbound judge the port list by the same hasPorts and
 * coreRanges, so a node should pass the first before the second writes it.
 */
#include "hysteria2.h"

namespace {

using P = ProtoUtils;

// The link's port-hopping list ("443,20000-30000") as the core's ranges ("443:443",
// "20000:30000"): the core takes only "start:end", a single port included. Nothing when an
// entry is not a port or a rising range of ports.
std::optional<std::vector<std::string>> coreRanges(std::string_view ports) {
    const auto port = [](std::string_view text) -> std::optional<long long> {
        // Five characters hold the largest port, 65535, and the digit test keeps signs and spaces
        // from the number parser. "65536" gets through both and fails the range test.
        if (text.empty() || text.size() > 5) return std::nullopt;
        for (const char c : text)
            if (c < '0' || c > '9') return std::nullopt;
        const auto value = P::parseWholeNumber(text);
        if (!value || *value < 1 || *value > 65535) return std::nullopt;
        return value;
    };
    std::vector<std::string> out;
    for (const std::string& part : P::splitAtCommas(ports)) {
        const std::string_view entry = P::trim(part);
        const size_t dash = entry.find('-');
        const auto first = port(entry.substr(0, dash));
        // Without a dash the whole entry is the first port and also the last, so "443" becomes
        // "443:443". Only the entry's outer spaces were trimmed: "1 - 2" fails, and so does
        // "1-2-3", whose second half is "2-3".
        const auto last = dash == std::string_view::npos ? first : port(entry.substr(dash + 1));
        // One bad entry refuses the whole list. Equal ends are allowed, falling ones such as
        // "300-200" are not.
        if (!first || !last || *last < *first) return std::nullopt;
        out.push_back(std::to_string(*first) + ":" + std::to_string(*last));
    }
    return out;
}

// A blank list counts as no list, for the fault check and the writer alike.
bool hasPorts(const Hysteria2Settings& s) { return s.ports && !P::trim(*s.ports).empty(); }

void readParts(const UriLinkParts& parts, NodeRecord& r, NodeTextStore& t) {
    const QueryParams& q = parts.query;
    // The settings become this protocol's kind first; s refers to the value inside the record, so
    // the record's settings must not be replaced while s is in use.
    Hysteria2Settings& s = r.settings.emplace<Hysteria2Settings>();
    s.password = t.text(parts.userInfo);
    s.sni = q.get("sni", t);
    s.insecure = q.isTrue("insecure");
    s.obfs = q.get("obfs", t);
    s.obfsPassword = q.get("obfs-password", t);
    s.ports = q.get("mport", t);
    // "ports" is asked only when "mport" gives nothing.
    if (!s.ports) s.ports = q.get("ports", t);
    s.alpn = P::commaList(q, "alpn", t);
    P::setBase(r, t, parts.name, parts.host, parts.port);
}

}  // namespace

bool Hysteria2::parseUriInto(std::string_view link, NodeRecord& r, NodeTextStore& t) {
    return P::readQueryLink(link, readParts, r, t);
}

outbound::Fault Hysteria2::outboundFault(const NodeRecord& node, const Hysteria2Settings& s) {
    if (auto fault = outbound::serverFault(node)) return fault;
    // Salamander is the one obfuscation the core has.
    if (s.obfs && !s.obfs->empty() && *s.obfs != "salamander")
        return "the obfuscation " + std::string(*s.obfs) + " is unknown";
    if (hasPorts(s) && !coreRanges(*s.ports))
        return "the port range " + std::string(*s.ports) + " is not a list of ports";
    return std::nullopt;
}

void Hysteria2::writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const Hysteria2Settings& s,
                              std::string_view tag) {
    outbound::begin(w, "hysteria2", tag, node);
    // The link's own port stays in "server_port"; with a range the core hops over the range.
    if (hasPorts(s)) {
        w.key("server_ports");
        w.beginArray();
        // value_or on the temporary returns the vector by value, so it lives as long as the loop.
        // A list that cannot be read gives an empty array here; outboundFault is what reports it.
        for (const std::string& range : coreRanges(*s.ports).value_or(std::vector<std::string>())) w.value(range);
        w.endArray();
    }
    w.member("password", s.password);
    w.member("domain_resolver", "dns-local");
    if (s.obfs && !s.obfs->empty()) {
        w.key("obfs");
        w.beginObject();
        w.member("type", *s.obfs);
        // The password member is written even when the record has none, as an empty text.
        w.member("password", s.obfsPassword ? std::string_view(*s.obfsPassword) : std::string_view());
        w.endObject();
    }
    w.key("tls");
    w.beginObject();
    w.member("enabled", true);
    outbound::serverName(w, {s.sni}, node);
    w.member("insecure", s.insecure);
    outbound::writeAlpn(w, s.alpn);
    w.endObject();
    w.endObject();
}

std::string Hysteria2::buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget*) {
    const std::string portText = P::textOf(entry, "port");
    // Only the first port goes after the host: "443,20000-30000" gives "443", and "20000-30000"
    // gives "20000". With neither sign present find returns npos, and substr keeps the whole text.
    std::string port = portText.substr(0, portText.find(','));
    port = port.substr(0, port.find('-'));
    const JsonValue& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});

    std::string out;
    out.reserve(256);
    out += "hysteria2://";
    out += userId;
    out.push_back('@');
    out += P::formatHost(P::textOf(entry, "host"));
    out.push_back(':');
    out += port;
    out += "/?insecure=";
    out += P::field(tls, "allow_insecure") ? P::textOf(tls, "allow_insecure") : "0";
    out += "&sni=" + P::textOf(tls, "server_name");
    if (P::field(entry, "obfs") && P::field(entry, "obfs_password")) {
        out += "&obfs=" + P::textOf(entry, "obfs") +
               "&obfs-password=" + P::encodeComponent(P::textOf(entry, "obfs_password"));
    }
    const bool singlePort = portText.find_first_of(",-") == std::string::npos;
    // An entry with a single port gets no mport, even when it has that field.
    if (!singlePort && P::field(entry, "mport")) out += "&mport=" + P::textOf(entry, "mport");
    P::appendName(out, entry);
    return out;
}

std::string Hysteria2::buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    // Declared at function level so that a credential kept in it is still alive while queryLink
    // reads it.
    std::string scratch;  // a password that is no text, as text
    const JsonValue& s = XboardHelpers::settings(entry);
    const JsonValue& tls = XboardHelpers::subMap(s, "tls");
    const JsonValue& obfs = XboardHelpers::subMap(s, "obfs");
    QueryMap q;
    if (const JsonValue* sni = P::field(tls, "server_name")) q.set("sni", *sni);
    // Written in either case, unlike the other parameters, which appear only when the entry
    // supplies them.
    q.set("insecure", XboardHelpers::flag(P::field(tls, "allow_insecure")) ? "1" : "0");
    if (XboardHelpers::flag(P::field(obfs, "open"))) {
        q.set("obfs", "salamander");
        if (const JsonValue* password = P::field(obfs, "password")) q.set("obfs-password", *password);
    }
    // The field is dereferenced only after its text proved not to be empty, so a blank list adds
    // no mport.
    if (!P::textOf(entry, "ports").empty()) q.set("mport", *P::field(entry, "ports"));
    return P::queryLink("hysteria2://", XboardHelpers::credential(userId, entry, scratch), entry, "?", q, target,
                        readParts);
}
