#include "services/singbox/singbox_config_builder.h"

#include "services/singbox/clash_secret.h"

#include <QRegularExpression>

#include <charconv>
#include <cstdint>
#include <unordered_map>

namespace {

using Json = nlohmann::ordered_json;

const std::string kSelector(SelectorTag);
const std::string kAutoSelect(AutoSelectTag);

// Public endpoints the document names. Four resolver providers: "-ten" and "-ali" with
// DoH, plain and DoT each, "-360" and "-one" with DoH only.
constexpr const char* kNtpServer = "ntp.aliyun.com";
constexpr const char* kDohTen = "1.12.12.12";
constexpr const char* kDohAli = "223.5.5.5";  // also the provider's plain resolver
constexpr const char* kDoh360 = "doh.360.cn";
constexpr const char* kDohOne = "one.one.one.one";
constexpr const char* kUdpTen = "119.29.29.29";
constexpr const char* kDotTen = "dot.pub";
constexpr const char* kDotAli = "dns.alidns.com";

// A missing member and a JSON null read the same everywhere here.
const Json* get(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Text of a value: texts unchanged, numbers in decimal (443.0 keeps its fraction),
// booleans as true/false; lists and maps as their JSON.
std::string textOf(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textOr(const Json* value, std::string fallback) {
    return value ? textOf(*value) : std::move(fallback);
}

bool isText(const Json* value, std::string_view text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool isTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

bool hasText(const Json* value) { return value && !textOf(*value).empty(); }

// The first present value, or the fallback.
Json firstOr(std::initializer_list<const Json*> values, Json fallback) {
    for (const Json* v : values)
        if (v) return *v;
    return fallback;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::string_view digits(text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// An integer unchanged, else the whole number its text spells, else the fallback.
std::int64_t integerOr(const Json* value, std::int64_t fallback) {
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return wholeNumber(textOf(*value)).value_or(fallback);
}

bool isSpaceAscii(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims white space, Unicode blanks included (an ideographic space is common in node names).
std::string trimmed(const std::string& text) {
    if (text.empty()) return text;
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && last < 0x80 && !isSpaceAscii(first) && !isSpaceAscii(last)) return text;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .trimmed()
        .toStdString();
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string joinPath(const QString& directory, QChar separator, std::string_view fileName) {
    return (directory + separator).toStdString() + std::string(fileName);
}

const std::vector<QRegularExpression>& regionExpressions() {
    static const std::vector<QRegularExpression> expressions = [] {
        std::vector<QRegularExpression> list;
        for (const RegionGroup& row : RegionGroupTable) {
            QRegularExpression re(
                QString::fromUtf8(row.pattern.data(), static_cast<qsizetype>(row.pattern.size())),
                QRegularExpression::CaseInsensitiveOption);
            re.optimize();
            list.push_back(std::move(re));
        }
        return list;
    }();
    return expressions;
}

Json urlTestGroup(const std::string& tag, Json members, bool interruptExisting) {
    Json group = Json::object();
    group["type"] = "urltest";
    group["tag"] = tag;
    group["outbounds"] = std::move(members);
    group["url"] = std::string(LatencyProbeUrl);
    group["interval"] = "10m";
    group["tolerance"] = 150;
    group["idle_timeout"] = "30m";
    group["interrupt_exist_connections"] = interruptExisting;
    return group;
}

Json dnsServer(const char* type, const char* tag) {
    Json server = Json::object();
    server["type"] = type;
    server["tag"] = tag;
    return server;
}

Json dnsSection(bool tun) {
    Json servers = Json::array();
    {
        Json s = dnsServer("group", "dns-local");
        s["servers"] = {"dns-udp-ten", "dns-udp-ali", "dns-doh-ten", "dns-doh-ali",
                        "dns-doh-360", "dns-doh-one", "dns-dot-ten", "dns-dot-ali"};
        servers.push_back(std::move(s));
    }
    {
        Json s = dnsServer("group", "dns-resolver");
        s["servers"] = {"dns-doh-ten", "dns-doh-ali", "dns-udp-ten", "dns-udp-ali"};
        servers.push_back(std::move(s));
    }
    const auto plain = [&](const char* type, const char* tag, const char* address) {
        Json s = dnsServer(type, tag);
        s["server"] = address;
        servers.push_back(std::move(s));
    };
    const auto resolved = [&](const char* type, const char* tag, const char* host) {
        Json s = dnsServer(type, tag);
        s["server"] = host;
        s["domain_resolver"] = "dns-resolver";
        servers.push_back(std::move(s));
    };
    plain("https", "dns-doh-ten", kDohTen);
    plain("https", "dns-doh-ali", kDohAli);
    resolved("https", "dns-doh-360", kDoh360);
    resolved("https", "dns-doh-one", kDohOne);
    plain("udp", "dns-udp-ali", kDohAli);
    plain("udp", "dns-udp-ten", kUdpTen);
    resolved("tls", "dns-dot-ten", kDotTen);
    resolved("tls", "dns-dot-ali", kDotAli);
    if (tun) {
        Json s = dnsServer("fakeip", "dns-fakeip");
        s["inet4_range"] = "198.18.0.0/15";
        servers.push_back(std::move(s));
    }

    Json rules = Json::array();
    rules.push_back({{"rule_set", "geosite-cn"}, {"server", "dns-local"}, {"strategy", "ipv4_only"}});
    if (tun) {
        // Connectivity checks, time sync and console matchmaking must resolve to real
        // addresses: a fake-IP answer makes the OS report "no internet" and breaks NAT probes.
        Json rule = Json::object();
        rule["domain"] = {"www.msftconnecttest.com", "www.msftncsi.com", "time.windows.com"};
        rule["domain_suffix"] = {".lan",         ".local",       "msftconnecttest.com",
                                 "msftncsi.com", "pool.ntp.org", "xboxlive.com",
                                 "nintendo.net", "stun.playstation.net"};
        rule["domain_regex"] = {"^stun\\..+"};
        rule["server"] = "dns-local";
        rule["strategy"] = "ipv4_only";
        rules.push_back(std::move(rule));
        rules.push_back({{"query_type", {"HTTPS", "SVCB"}}, {"action", "reject"}});
        rules.push_back(
            {{"query_type", {"A", "AAAA"}}, {"server", "dns-fakeip"}, {"strategy", "ipv4_only"}});
    }

    Json dns = Json::object();
    dns["servers"] = std::move(servers);
    dns["rules"] = std::move(rules);
    dns["final"] = "dns-local";
    dns["strategy"] = "prefer_ipv4";
    return dns;
}

Json tlsUtls(const Json& raw) {
    const Json* fp = get(raw, "fp");
    Json utls = Json::object();
    utls["enabled"] = hasText(fp);
    utls["fingerprint"] = firstOr({fp}, "chrome");
    return utls;
}

Json tlsReality(const Json& raw) {
    Json reality = Json::object();
    reality["enabled"] = true;
    reality["public_key"] = firstOr({get(raw, "pbk")}, "");
    reality["short_id"] = firstOr({get(raw, "sid")}, "");
    return reality;
}

}  // namespace

std::string SingboxConfigBuilder::buildConfigForNodes(const SingboxConfigInputs& inputs) {
    return buildSingboxConfigForNodes(inputs).dump(2, ' ', false, Json::error_handler_t::replace);
}

QStringList SingboxConfigBuilder::nodeTags(const NodeList& nodes) {
    QStringList tags;
    tags.reserve(static_cast<qsizetype>(nodes.size()));
    for (const std::string& tag : nodeTagsUtf8(nodes)) tags.push_back(QString::fromStdString(tag));
    return tags;
}

QString SingboxConfigBuilder::nodeTag(const NodeRecord& node, int index) {
    return QString::fromStdString(baseTag(node, static_cast<std::size_t>(index < 0 ? 0 : index)));
}

std::string SingboxConfigBuilder::baseTag(const NodeRecord& node, std::size_t index) {
    std::string name = trimmed(textOr(get(node, "name"), {}));
    if (!name.empty()) return name;
    return asciiUpper(textOr(get(node, "protocol"), "proxy")) + "-" +
           trimmed(textOr(get(node, "address"), {})) + "-" + std::to_string(index);
}

std::vector<std::string> SingboxConfigBuilder::nodeTagsUtf8(const NodeList& nodes) {
    TagSet taken;
    taken.reserve(nodes.size() * 2 + 16);
    for (std::string_view tag : ReservedOutboundTags) taken.emplace(tag);
    for (const RegionGroup& row : RegionGroupTable) taken.emplace(row.tag);

    // Where the counter of each base tag stopped: later nodes with the same base would walk
    // past exactly those taken candidates again, so resuming there gives the same tags
    // without going quadratic on subscriptions full of identical names.
    std::unordered_map<std::string, int> nextCounter;
    std::vector<std::string> tags;
    tags.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::string base = baseTag(nodes[i], i);
        std::string candidate = base;
        if (taken.count(candidate)) {
            int& counter = nextCounter.try_emplace(base, 2).first->second;
            do {
                candidate = base + " (" + std::to_string(counter) + ")";
                ++counter;
            } while (taken.count(candidate));
        }
        taken.insert(candidate);
        tags.push_back(std::move(candidate));
    }
    return tags;
}

SingboxConfigBuilder::Json SingboxConfigBuilder::ruleSetEntry(std::string_view tag,
                                                              std::string_view fileName,
                                                              const QString& dataDirectory,
                                                              QChar separator) {
    Json entry = Json::object();
    entry["tag"] = std::string(tag);
    entry["type"] = "local";
    entry["format"] = "binary";
    entry["path"] = joinPath(dataDirectory, separator, fileName);
    return entry;
}

SingboxConfigBuilder::Json SingboxConfigBuilder::buildSingboxConfigForNodes(
    const SingboxConfigInputs& in) {
    const bool tun = in.tun;
    const std::vector<std::string> tags = nodeTagsUtf8(in.nodes);

    // Region groups: members in node order, a group only when something matches.
    std::vector<std::string> groupTags;
    std::vector<Json> groups;
    if (in.showRegionGroups) {
        std::vector<QString> qtags;
        qtags.reserve(tags.size());
        for (const std::string& tag : tags) qtags.push_back(QString::fromStdString(tag));
        const auto& expressions = regionExpressions();
        for (std::size_t row = 0; row < RegionGroupTable.size(); ++row) {
            Json members = Json::array();
            for (std::size_t i = 0; i < tags.size(); ++i)
                if (expressions[row].match(qtags[i]).hasMatch()) members.push_back(tags[i]);
            if (members.empty()) continue;
            groupTags.emplace_back(RegionGroupTable[row].tag);
            groups.push_back(urlTestGroup(groupTags.back(), std::move(members), false));
        }
    }

    TagSet taken;
    taken.reserve(tags.size() + groupTags.size() + 1);
    taken.insert(kAutoSelect);
    taken.insert(groupTags.begin(), groupTags.end());
    taken.insert(tags.begin(), tags.end());
    auto [chainOutbounds, chainTags] = buildChainProxyOutbounds(in.chainProxies, taken);

    Json doc = Json::object();
    doc["log"] = {{"level", "warn"}};
    doc["ntp"] = {{"enabled", true}, {"server", kNtpServer}, {"server_port", 123}, {"interval", "30m"}};

    const QChar sep = in.pathSeparator;
    const std::string cachePath = in.cachePath ? in.cachePath->toStdString()
                                               : joinPath(in.dataDirectory, sep, "cache.db");
    const QString secret = in.clashSecret.isEmpty() ? clash_secret::current() : in.clashSecret;
    Json experimental = Json::object();
    experimental["cache_file"] = {{"enabled", true}, {"path", cachePath}, {"store_fakeip", true}};
    experimental["clash_api"] = {
        {"external_controller", "127.0.0.1:" + std::to_string(in.clashApiPort)},
        {"secret", secret.toStdString()}};
    doc["experimental"] = std::move(experimental);

    doc["dns"] = dnsSection(tun);

    Json inbounds = Json::array();
    if (tun) {
        Json tunIn = Json::object();
        tunIn["type"] = "tun";
        tunIn["tag"] = "tun-in";
        tunIn["address"] = {"172.19.0.1/30"};
        tunIn["auto_route"] = true;
        tunIn["mtu"] = 1500;
        tunIn["strict_route"] = true;
        tunIn["stack"] = "mixed";
        tunIn["sniff"] = false;
        tunIn["sniff_override_destination"] = false;
        inbounds.push_back(std::move(tunIn));
    }
    {
        Json mixed = Json::object();
        mixed["type"] = "mixed";
        mixed["tag"] = "mixed-in";
        mixed["listen"] = in.allowLan ? "0.0.0.0" : "127.0.0.1";
        mixed["listen_port"] = in.mixedPort;
        inbounds.push_back(std::move(mixed));
    }
    doc["inbounds"] = std::move(inbounds);

    Json outbounds = Json::array();
    {
        Json members = Json::array();
        members.push_back(kAutoSelect);
        for (const std::string& t : chainTags) members.push_back(t);
        for (const std::string& t : groupTags) members.push_back(t);
        for (const std::string& t : tags) members.push_back(t);
        Json selector = Json::object();
        selector["type"] = "selector";
        selector["tag"] = kSelector;
        selector["outbounds"] = std::move(members);
        selector["interrupt_exist_connections"] = true;
        outbounds.push_back(std::move(selector));
    }
    {
        Json members = Json::array();
        for (const std::string& t : tags) members.push_back(t);
        outbounds.push_back(urlTestGroup(kAutoSelect, std::move(members), true));
    }
    for (Json& group : groups) outbounds.push_back(std::move(group));
    for (Json& chain : chainOutbounds) outbounds.push_back(std::move(chain));
    for (std::size_t i = 0; i < in.nodes.size(); ++i)
        outbounds.push_back(buildOutboundFromNode(in.nodes[i], tags[i]));
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    outbounds.push_back({{"type", "block"}, {"tag", "block"}});
    doc["outbounds"] = std::move(outbounds);

    Json route = Json::object();
    route["final"] = kSelector;
    if (tun) route["auto_detect_interface"] = true;
    route["default_domain_resolver"] = "dns-local";
    Json rules = Json::array();
    if (tun) {
        rules.push_back({{"action", "sniff"}});
        rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}});
        rules.push_back({{"ip_cidr", {"198.18.0.0/15"}}, {"outbound", kSelector}});
    }
    rules.push_back({{"ip_is_private", true}, {"outbound", "direct"}});
    for (Json& rule : buildCustomRouteRules(in.routingRules)) rules.push_back(std::move(rule));
    rules.push_back({{"clash_mode", "global"}, {"outbound", kSelector}});
    rules.push_back({{"rule_set", "geosite-cn"}, {"outbound", "direct"}});
    rules.push_back({{"rule_set", "geoip-cn"}, {"outbound", "direct"}});
    route["rules"] = std::move(rules);
    route["rule_set"] = {ruleSetEntry("geoip-cn", "geoip-cn.srs", in.dataDirectory, sep),
                         ruleSetEntry("geosite-cn", "geosite-cn.srs", in.dataDirectory, sep)};
    doc["route"] = std::move(route);
    return doc;
}

SingboxConfigBuilder::Json SingboxConfigBuilder::buildOutboundFromNode(const NodeRecord& node,
                                                                       const std::string& tag) {
    static const Json kEmpty = Json::object();
    const std::string protocol = asciiLower(textOr(get(node, "protocol"), "vless"));
    const Json* rawMember = get(node, "rawConfig");
    const Json& raw = rawMember && rawMember->is_object() ? *rawMember : kEmpty;
    const auto rawAt = [&](const char* key) { return get(raw, key); };

    const std::string server = textOr(get(node, "address"), textOr(rawAt("address"), {}));
    const Json* portValue = get(node, "port");
    if (!portValue) portValue = rawAt("port");
    const std::int64_t port = integerOr(portValue, 443);
    const Json* uuidValue = get(node, "uuid");
    if (!uuidValue) uuidValue = rawAt("id");
    if (!uuidValue) uuidValue = rawAt("uuid");
    const std::string userId = textOr(uuidValue, {});

    Json out = Json::object();
    const auto begin = [&](const char* type) {
        out["type"] = type;
        out["tag"] = tag;
        out["server"] = server;
        out["server_port"] = port;
    };
    const auto addTransport = [&] {
        if (auto transport = buildTransportFromRaw(raw)) out["transport"] = std::move(*transport);
    };

    if (protocol == "vless") {
        begin("vless");
        out["uuid"] = userId;
        out["domain_resolver"] = "dns-local";
        out["packet_encoding"] = "xudp";
        if (const Json* flow = rawAt("flow"); hasText(flow)) out["flow"] = *flow;
        const Json* security = rawAt("security");
        if (!security) security = rawAt("tls");
        if (!security) security = rawAt("security_type");
        const bool reality = isText(security, "reality");
        if (isText(security, "tls") || reality || isTrue(rawAt("tls"))) {
            Json tls = Json::object();
            tls["enabled"] = true;
            tls["server_name"] = firstOr({rawAt("sni")}, server);
            tls["insecure"] = isTrue(rawAt("allowInsecure")) || isTrue(rawAt("skip-cert-verify"));
            tls["utls"] = tlsUtls(raw);
            if (reality) tls["reality"] = tlsReality(raw);
            out["tls"] = std::move(tls);
        }
        addTransport();
    } else if (protocol == "vmess") {
        begin("vmess");
        out["uuid"] = userId;
        out["alter_id"] = firstOr({get(node, "alterId"), rawAt("aid")}, 0);
        out["security"] = firstOr({rawAt("scy")}, "auto");
        out["domain_resolver"] = "dns-local";
        if (isText(rawAt("tls"), "tls") || isText(rawAt("security"), "tls")) {
            Json tls = Json::object();
            tls["enabled"] = true;
            tls["server_name"] = firstOr({rawAt("sni"), rawAt("host")}, server);
            out["tls"] = std::move(tls);
        }
        addTransport();
    } else if (protocol == "trojan") {
        begin("trojan");
        out["password"] = firstOr({rawAt("password")}, userId);
        out["domain_resolver"] = "dns-local";
        Json tls = Json::object();
        tls["enabled"] = true;
        tls["server_name"] = firstOr({rawAt("sni")}, server);
        tls["insecure"] = isTrue(rawAt("allowInsecure"));
        out["tls"] = std::move(tls);
        addTransport();
    } else if (protocol == "shadowsocks" || protocol == "ss") {
        begin("shadowsocks");
        out["method"] = firstOr({rawAt("method"), rawAt("cipher")}, "aes-256-gcm");
        out["password"] = firstOr({rawAt("password")}, "");
        out["domain_resolver"] = "dns-local";
        if (const Json* plugin = rawAt("plugin")) out["plugin"] = *plugin;
        if (const Json* opts = rawAt("plugin_opts")) out["plugin_opts"] = *opts;
    } else if (protocol == "hysteria2" || protocol == "hy2") {
        begin("hysteria2");
        out["password"] = firstOr({rawAt("password"), rawAt("auth")}, userId);
        out["domain_resolver"] = "dns-local";
        if (const Json* obfs = rawAt("obfs"); hasText(obfs)) {
            Json o = Json::object();
            o["type"] = *obfs;
            o["password"] = firstOr({rawAt("obfs_password"), rawAt("obfs-password")}, "");
            out["obfs"] = std::move(o);
        }
        Json tls = Json::object();
        tls["enabled"] = true;
        tls["server_name"] = firstOr({rawAt("sni")}, server);
        tls["insecure"] = isTrue(rawAt("insecure")) || isTrue(rawAt("skip-cert-verify"));
        out["tls"] = std::move(tls);
    } else if (protocol == "anytls") {
        begin("anytls");
        out["password"] = firstOr({rawAt("password")}, "");
        out["domain_resolver"] = "dns-local";
        Json tls = Json::object();
        tls["enabled"] = true;
        tls["server_name"] = firstOr({rawAt("sni")}, server);
        tls["insecure"] = isTrue(rawAt("insecure"));
        tls["alpn"] = {"h2", "http/1.1"};
        tls["utls"] = tlsUtls(raw);
        if (isText(rawAt("security"), "reality")) tls["reality"] = tlsReality(raw);
        out["tls"] = std::move(tls);
        addTransport();
    } else {
        begin("vless");
        out["uuid"] = userId;
        out["domain_resolver"] = "dns-local";
    }
    return out;
}

std::optional<SingboxConfigBuilder::Json> SingboxConfigBuilder::buildTransportFromRaw(
    const Json& raw) {
    const Json* netValue = get(raw, "net");
    if (!netValue) netValue = get(raw, "network");
    if (!netValue) netValue = get(raw, "type");
    const std::string network = textOr(netValue, "tcp");
    const Json* host = get(raw, "host");
    const Json* path = get(raw, "path");

    // Host as a list: a list unchanged, anything else wrapped.
    const auto httpTransport = [&](std::optional<Json> hostValue) {
        Json t = Json::object();
        t["type"] = "http";
        if (hostValue) t["host"] = hostValue->is_array() ? *hostValue : Json::array({*hostValue});
        t["path"] = firstOr({path}, "/");
        return t;
    };

    if (network == "ws") {
        Json t = Json::object();
        t["type"] = "ws";
        t["path"] = firstOr({path}, "/");
        if (host) t["headers"] = {{"Host", *host}};
        return t;
    }
    if (network == "grpc") {
        Json t = Json::object();
        t["type"] = "grpc";
        t["service_name"] = firstOr({get(raw, "serviceName"), path}, "");
        return t;
    }
    if (network == "h2" || network == "http")
        return httpTransport(host ? std::optional<Json>(*host) : std::nullopt);
    // Plain TCP carries an HTTP header disguise only when the header type says so.
    if (network == "tcp" && textOr(get(raw, "type"), {}) == "http") {
        std::optional<Json> hostValue;
        if (host && !textOf(*host).empty())
            hostValue = host->is_array() ? *host : Json(textOf(*host));
        return httpTransport(std::move(hostValue));
    }
    return std::nullopt;
}

std::pair<std::vector<SingboxConfigBuilder::Json>, std::vector<std::string>>
SingboxConfigBuilder::buildChainProxyOutbounds(const NodeList& entries, const TagSet& taken) {
    std::vector<Json> outbounds;
    std::vector<std::string> names;
    TagSet accepted;
    for (const Json& entry : entries) {
        const Json* enabled = get(entry, "enabled");
        if (enabled && enabled->is_boolean() && !enabled->get<bool>()) continue;
        std::string name = trimmed(textOr(get(entry, "name"), {}));
        std::string server = trimmed(textOr(get(entry, "server"), {}));
        const std::int64_t port = integerOr(get(entry, "port"), 0);
        if (name.empty() || server.empty() || port < 1 || port > 65535) continue;
        if (accepted.count(name) || taken.count(name) || name == kSelector || name == "direct" ||
            name == "block")
            continue;
        accepted.insert(name);

        const bool http = asciiLower(textOr(get(entry, "type"), "socks")) == "http";
        std::string detour = trimmed(textOr(get(entry, "detour"), {}));
        if (!taken.count(detour)) detour = kAutoSelect;
        const std::string username = textOr(get(entry, "username"), {});
        const std::string password = textOr(get(entry, "password"), {});

        Json out = Json::object();
        out["type"] = http ? "http" : "socks";
        out["tag"] = name;
        out["server"] = std::move(server);
        out["server_port"] = port;
        if (!http) out["version"] = "5";
        if (!username.empty()) out["username"] = username;
        if (!password.empty()) out["password"] = password;
        out["detour"] = std::move(detour);
        outbounds.push_back(std::move(out));
        names.push_back(std::move(name));
    }
    return {std::move(outbounds), std::move(names)};
}

std::vector<SingboxConfigBuilder::Json> SingboxConfigBuilder::buildCustomRouteRules(
    const NodeList& entries) {
    static const std::unordered_set<std::string> kTypes = {
        "domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name", "package_name"};
    std::vector<Json> rules;
    for (const Json& entry : entries) {
        const Json* enabled = get(entry, "enabled");
        if (enabled && enabled->is_boolean() && !enabled->get<bool>()) continue;
        const std::string type = trimmed(textOr(get(entry, "type"), {}));
        if (!kTypes.count(type)) continue;

        const std::string value = textOr(get(entry, "value"), {});
        Json values = Json::array();
        std::size_t start = 0;
        while (start <= value.size()) {
            const std::size_t stop = value.find_first_of("\n,", start);
            const std::size_t end = stop == std::string::npos ? value.size() : stop;
            std::string part = trimmed(value.substr(start, end - start));
            if (!part.empty()) values.push_back(std::move(part));
            start = end + 1;
        }
        if (values.empty()) continue;

        Json rule = Json::object();
        rule[type] = std::move(values);
        const std::string outbound = textOr(get(entry, "outbound"), {});
        if (outbound == "block")
            rule["action"] = "reject";
        else if (outbound == "direct")
            rule["outbound"] = "direct";
        else
            rule["outbound"] = kSelector;
        rules.push_back(std::move(rule));
    }
    return rules;
}
