/*
 * Checks a JSON configuration against tables of known fields and throws DecodeFault at the first
 * unknown name or wrongly typed value; the document itself is not changed. Field lists are merged
 * into schemas when the program starts, and decodeMembers then walks the document with them.
 * decodeObject and decodeValue call each other to descend through nested objects, carrying a path
 * for the message. Lists whose elements differ by type are marked Any in their parent's table and
 * walked separately by decodeTyped or decodeRules. Absent fields are not reported.
 */
#include "core/config_schema.h"

#include <nlohmann/json.hpp>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace standin_core {

namespace {

using Json = nlohmann::ordered_json;

// Marked noreturn because callers rely on it: after a failed lookup, for instance, decodeValue
// goes on to use the iterator.
[[noreturn]] void fail(const std::string& message) { throw DecodeFault{message}; }

// These two build the path shown in messages. at("outbounds", 2) gives "outbounds[2]", and dot
// with "tls" turns that into "outbounds[2].tls". With an empty path, dot returns the bare key, so
// top-level fields have no leading dot.
std::string at(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }
std::string dot(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// A new kind also needs a case in decodeValue, since a kind without one would be accepted
// unchecked.
enum class Kind {
    Text,  // a string
    Bool,
    Int,        // a whole number
    Texts,      // a string or a list of strings
    Any,        // decoded by a type of its own that the client never fills
    Object,     // a nested object with its own table
    Tls,        // an outbound's TLS object
    Transport,  // a V2Ray transport, by its "type"
};

struct Schema;

// nested is set for Object alone, where decodeValue dereferences it without a test; object() below
// is the way to fill it. Tls and Transport find their tables by themselves.
struct Member {
    Kind kind = Kind::Any;
    const Schema* nested = nullptr;
};

// The transparent comparator allows lookups with other string types without first building a
// std::string.
struct Schema {
    std::map<std::string, Member, std::less<>> members;
};

using Fields = std::vector<std::pair<std::string, Member>>;

// Merges field groups into one table. When a name occurs in several groups, the last one given
// decides its kind, so the order of the parts matters if the kinds differ. The lists are read
// here, at start-up, and within one source file globals are initialized from top to bottom: a list
// must therefore stand above the schema that uses it, as it would otherwise be read before it is
// built.
Schema schemaOf(std::initializer_list<const Fields*> parts) {
    Schema schema;
    for (const Fields* part : parts)
        for (const auto& [name, member] : *part) schema.members[name] = member;
    return schema;
}

constexpr Member kText{Kind::Text};
constexpr Member kBool{Kind::Bool};
constexpr Member kInt{Kind::Int};
constexpr Member kTexts{Kind::Texts};
constexpr Member kAny{Kind::Any};
// Keeps the address of the schema, so it must be given one of the lasting tables here, never a
// temporary such as the direct result of schemaOf.
Member object(const Schema& schema) { return {Kind::Object, &schema}; }

// ---- shared field groups ----

const Fields kDialFields = {
    {"detour", kText},
    {"bind_interface", kText},
    {"inet4_bind_address", kText},
    {"inet6_bind_address", kText},
    {"routing_mark", kAny},
    {"reuse_addr", kBool},
    {"netns", kText},
    {"connect_timeout", kText},
    {"tcp_fast_open", kBool},
    {"tcp_multi_path", kBool},
    {"udp_fragment", kBool},
    {"domain_resolver", kAny},
    {"network_strategy", kText},
    {"network_type", kTexts},
    {"fallback_network_type", kTexts},
    {"fallback_delay", kText},
    {"domain_strategy", kText},
    {"bind_address_no_port", kBool},
    {"disable_tcp_keep_alive", kBool},
    {"tcp_keep_alive", kText},
    {"tcp_keep_alive_interval", kText},
};

// Unlike the dial fields, these describe a listening side. Names present in both groups are
// repeated because an inbound does not take the dial group. udp_timeout stays unchecked here,
// while the route action of the same name must be text.
const Fields kListenFields = {
    {"listen", kText},         {"listen_port", kInt},
    {"bind_interface", kText}, {"routing_mark", kAny},
    {"reuse_addr", kBool},     {"netns", kText},
    {"tcp_fast_open", kBool},  {"tcp_multi_path", kBool},
    {"udp_fragment", kBool},   {"udp_timeout", kAny},
    {"detour", kText},         {"disable_tcp_keep_alive", kBool},
    {"tcp_keep_alive", kText}, {"tcp_keep_alive_interval", kText},
};

// Inbound fields of the older format, still decoded.
const Fields kLegacyInboundFields = {
    {"sniff", kBool},           {"sniff_override_destination", kBool},   {"sniff_timeout", kText},
    {"domain_strategy", kText}, {"udp_disable_domain_unmapping", kBool},
};

// Tables that are chosen by "type" must list "type" as a field too, or the very name that selected
// them would be rejected as unknown.
const Fields kTagged = {{"type", kText}, {"tag", kText}};
const Fields kServer = {{"server", kText}, {"server_port", kInt}};

// ---- TLS ----

const Fields kUtlsFields = {{"enabled", kBool}, {"fingerprint", kText}};
// The nested TLS tables come before kTlsFields, which refers to them through object().
const Schema kUtls = schemaOf({&kUtlsFields});
const Fields kRealityFields = {{"enabled", kBool}, {"public_key", kText}, {"short_id", kText}};
const Schema kReality = schemaOf({&kRealityFields});
const Fields kEchFields = {{"enabled", kBool},
                           {"config", kTexts},
                           {"config_path", kText},
                           {"query_server_name", kText},
                           {"pq_signature_schemes_enabled", kBool},
                           {"dynamic_record_sizing_disabled", kBool}};
const Schema kEch = schemaOf({&kEchFields});
const Fields kTlsFields = {
    {"enabled", kBool},
    {"disable_sni", kBool},
    {"server_name", kText},
    {"insecure", kBool},
    {"alpn", kTexts},
    {"min_version", kText},
    {"max_version", kText},
    {"cipher_suites", kTexts},
    {"curve_preferences", kTexts},
    {"certificate", kTexts},
    {"certificate_path", kText},
    {"certificate_public_key_sha256", kTexts},
    {"client_certificate", kTexts},
    {"client_certificate_path", kText},
    {"client_key", kTexts},
    {"client_key_path", kText},
    {"fragment", kBool},
    {"fragment_fallback_delay", kText},
    {"record_fragment", kBool},
    {"ech", object(kEch)},
    {"utls", object(kUtls)},
    {"reality", object(kReality)},
};
// Reached through Kind::Tls rather than a nested pointer, so protocol tables can write the kind
// alone. An outbound or DNS server whose table lacks a "tls" entry rejects the object as an
// unknown field.
const Schema kTls = schemaOf({&kTlsFields});

// ---- transports ----

const Fields kHttpTransportFields = {{"type", kText},        {"host", kTexts},  {"path", kText},
                                     {"method", kText},      {"headers", kAny}, {"idle_timeout", kText},
                                     {"ping_timeout", kText}};
// Header maps are Any, because no kind describes an object with free keys.
const Fields kWsTransportFields = {
    {"type", kText}, {"path", kText}, {"headers", kAny}, {"max_early_data", kInt}, {"early_data_header_name", kText}};
const Fields kQuicTransportFields = {{"type", kText}};
const Fields kGrpcTransportFields = {{"type", kText},
                                     {"service_name", kText},
                                     {"idle_timeout", kText},
                                     {"ping_timeout", kText},
                                     {"permit_without_stream", kBool}};
// "host" is a single string here, but a string or a list in the http transport, so the same value
// can pass for one and fail for the other.
const Fields kHttpUpgradeTransportFields = {{"type", kText}, {"host", kText}, {"path", kText}, {"headers", kAny}};
// Looked up by the transport's "type" in decodeValue. In contrast to outbounds, a type missing
// from this map is an error.
const std::map<std::string, Schema, std::less<>> kTransports = {
    {"http", schemaOf({&kHttpTransportFields})},
    {"ws", schemaOf({&kWsTransportFields})},
    {"quic", schemaOf({&kQuicTransportFields})},
    {"grpc", schemaOf({&kGrpcTransportFields})},
    {"httpupgrade", schemaOf({&kHttpUpgradeTransportFields})},
};

// ---- outbounds ----

const Fields kDirectFields = {{"override_address", kText}, {"override_port", kInt}, {"proxy_protocol", kInt}};
// Group members are checked as strings only; whether they name existing outbounds is not examined
// here.
const Fields kSelectorFields = {{"outbounds", kTexts}, {"default", kText}, {"interrupt_exist_connections", kBool}};
const Fields kUrlTestFields = {{"outbounds", kTexts}, {"url", kText},          {"interval", kText},
                               {"tolerance", kInt},   {"idle_timeout", kText}, {"interrupt_exist_connections", kBool}};
// Here "version" is text, so "5" passes and the number 5 is refused.
const Fields kSocksFields = {
    {"version", kText}, {"username", kText}, {"password", kText}, {"network", kText}, {"udp_over_tcp", kAny}};
const Fields kHttpFields = {
    {"username", kText}, {"password", kText}, {"path", kText}, {"headers", kAny}, {"tls", {Kind::Tls}}};
const Fields kShadowsocksFields = {{"method", kText},      {"password", kText}, {"plugin", kText},
                                   {"plugin_opts", kText}, {"network", kText},  {"udp_over_tcp", kAny},
                                   {"multiplex", kAny}};
const Fields kVmessFields = {{"uuid", kText},
                             {"security", kText},
                             {"alter_id", kInt},
                             {"global_padding", kBool},
                             {"authenticated_length", kBool},
                             {"network", kText},
                             {"tls", {Kind::Tls}},
                             {"packet_encoding", kText},
                             {"transport", {Kind::Transport}},
                             {"multiplex", kAny}};
const Fields kVlessFields = {{"uuid", kText},
                             {"flow", kText},
                             {"network", kText},
                             {"tls", {Kind::Tls}},
                             {"packet_encoding", kText},
                             {"transport", {Kind::Transport}},
                             {"multiplex", kAny}};
const Fields kTrojanFields = {{"password", kText},
                              {"network", kText},
                              {"tls", {Kind::Tls}},
                              {"transport", {Kind::Transport}},
                              {"multiplex", kAny}};
const Fields kObfsFields = {{"type", kText}, {"password", kText}};
const Schema kObfs = schemaOf({&kObfsFields});
// "server_ports" comes in addition to the shared "server_port", as a string or a list of strings,
// while the shared field takes a whole number.
const Fields kHysteria2Fields = {{"server_ports", kTexts}, {"hop_interval", kText}, {"up_mbps", kInt},
                                 {"down_mbps", kInt},      {"obfs", object(kObfs)}, {"password", kText},
                                 {"network", kText},       {"tls", {Kind::Tls}},    {"brutal_debug", kBool}};
// This product's core also carries a transport under AnyTLS.
const Fields kAnyTlsFields = {{"password", kText},
                              {"idle_session_check_interval", kText},
                              {"idle_session_timeout", kText},
                              {"min_idle_session", kInt},
                              {"tls", {Kind::Tls}},
                              {"transport", {Kind::Transport}}};

// Each protocol is the sum of the groups it accepts. The selector and urltest entries have no
// server or dial group, so a "detour" on a selector fails as an unknown field, and block takes
// nothing beyond "type" and "tag". An outbound of a type not listed here is skipped by
// decodeTyped, so adding an entry turns checking on for documents that passed before.
const std::map<std::string, Schema, std::less<>> kOutbounds = {
    {"direct", schemaOf({&kTagged, &kDialFields, &kDirectFields})},
    {"block", schemaOf({&kTagged})},
    {"selector", schemaOf({&kTagged, &kSelectorFields})},
    {"urltest", schemaOf({&kTagged, &kUrlTestFields})},
    {"socks", schemaOf({&kTagged, &kServer, &kDialFields, &kSocksFields})},
    {"http", schemaOf({&kTagged, &kServer, &kDialFields, &kHttpFields})},
    {"shadowsocks", schemaOf({&kTagged, &kServer, &kDialFields, &kShadowsocksFields})},
    {"vmess", schemaOf({&kTagged, &kServer, &kDialFields, &kVmessFields})},
    {"vless", schemaOf({&kTagged, &kServer, &kDialFields, &kVlessFields})},
    {"trojan", schemaOf({&kTagged, &kServer, &kDialFields, &kTrojanFields})},
    {"hysteria2", schemaOf({&kTagged, &kServer, &kDialFields, &kHysteria2Fields})},
    {"anytls", schemaOf({&kTagged, &kServer, &kDialFields, &kAnyTlsFields})},
};

// ---- inbounds ----

const Fields kMixedFields = {{"users", kAny}, {"set_system_proxy", kBool}};
// The tun table does not include the listen group, so "listen" or "listen_port" is refused for it;
// the one listen field it needs, udp_timeout, is listed again. Lists of user numbers are Any, as
// no kind covers lists of integers.
const Fields kTunFields = {
    {"interface_name", kText},
    {"address", kTexts},
    {"mtu", kInt},
    {"auto_route", kBool},
    {"iproute2_table_index", kInt},
    {"iproute2_rule_index", kInt},
    {"auto_redirect", kBool},
    {"auto_redirect_input_mark", kAny},
    {"auto_redirect_output_mark", kAny},
    {"loopback_address", kTexts},
    {"strict_route", kBool},
    {"route_address", kTexts},
    {"route_exclude_address", kTexts},
    {"route_address_set", kTexts},
    {"route_exclude_address_set", kTexts},
    {"endpoint_independent_nat", kBool},
    {"udp_timeout", kAny},
    {"stack", kText},
    {"include_interface", kTexts},
    {"exclude_interface", kTexts},
    {"include_uid", kAny},
    {"include_uid_range", kAny},
    {"exclude_uid", kAny},
    {"exclude_uid_range", kAny},
    {"include_android_user", kAny},
    {"include_package", kTexts},
    {"exclude_package", kTexts},
    {"platform", kAny},
    {"gso", kBool},
    {"inet4_address", kTexts},
    {"inet6_address", kTexts},
    {"inet4_route_address", kTexts},
    {"inet6_route_address", kTexts},
    {"inet4_route_exclude_address", kTexts},
    {"inet6_route_exclude_address", kTexts},
};

// The legacy group is part of both entries, which keeps configurations in the older format
// decodable.
const std::map<std::string, Schema, std::less<>> kInbounds = {
    {"mixed", schemaOf({&kTagged, &kListenFields, &kLegacyInboundFields, &kMixedFields})},
    {"tun", schemaOf({&kTagged, &kLegacyInboundFields, &kTunFields})},
};

// ---- DNS servers ----

const Fields kDnsLocalFields = {{"prefer_go", kBool}};
const Fields kDnsHostsFields = {{"path", kTexts}, {"predefined", kAny}};
// Shared by the tls and quic servers, just as the https group below also serves h3, so a change to
// either affects two server types.
const Fields kDnsTlsFields = {{"tls", {Kind::Tls}}};
const Fields kDnsHttpsFields = {{"path", kText}, {"headers", kAny}, {"tls", {Kind::Tls}}};
const Fields kDnsDhcpFields = {{"interface", kText}};
const Fields kDnsFakeIpFields = {{"inet4_range", kText}, {"inet6_range", kText}};
const Fields kDnsTailscaleFields = {{"endpoint", kText}, {"accept_default_resolvers", kBool}};
const Fields kDnsResolvedFields = {{"service", kText}, {"accept_default_resolvers", kBool}};
const Fields kDnsGroupFields = {{"servers", kTexts}};

// Chosen by the server's "type". A server entry without a type matches no table and passes
// unchecked. Those that are reached over the network take the server and dial groups, while hosts,
// fakeip and group answer with an unknown-field error to a "detour".
const std::map<std::string, Schema, std::less<>> kDnsServers = {
    {"local", schemaOf({&kTagged, &kDialFields, &kDnsLocalFields})},
    {"hosts", schemaOf({&kTagged, &kDnsHostsFields})},
    {"tcp", schemaOf({&kTagged, &kServer, &kDialFields})},
    {"udp", schemaOf({&kTagged, &kServer, &kDialFields})},
    {"tls", schemaOf({&kTagged, &kServer, &kDialFields, &kDnsTlsFields})},
    {"quic", schemaOf({&kTagged, &kServer, &kDialFields, &kDnsTlsFields})},
    {"https", schemaOf({&kTagged, &kServer, &kDialFields, &kDnsHttpsFields})},
    {"h3", schemaOf({&kTagged, &kServer, &kDialFields, &kDnsHttpsFields})},
    {"dhcp", schemaOf({&kTagged, &kDialFields, &kDnsDhcpFields})},
    {"fakeip", schemaOf({&kTagged, &kDnsFakeIpFields})},
    {"tailscale", schemaOf({&kTagged, &kDnsTailscaleFields})},
    {"resolved", schemaOf({&kTagged, &kDnsResolvedFields})},
    {"group", schemaOf({&kTagged, &kDnsGroupFields})},
};

// ---- rules ----

const Fields kRuleMatchFields = {
    {"type", kText},
    {"inbound", kTexts},
    {"ip_version", kInt},
    {"network", kTexts},
    {"auth_user", kTexts},
    {"protocol", kTexts},
    {"client", kTexts},
    {"domain", kTexts},
    {"domain_suffix", kTexts},
    {"domain_keyword", kTexts},
    {"domain_regex", kTexts},
    {"source_ip_cidr", kTexts},
    {"source_ip_is_private", kBool},
    {"ip_cidr", kTexts},
    {"ip_is_private", kBool},
    {"source_port", kAny},
    {"source_port_range", kTexts},
    {"port", kAny},
    {"port_range", kTexts},
    {"process_name", kTexts},
    {"process_path", kTexts},
    {"process_path_regex", kTexts},
    {"package_name", kTexts},
    {"user", kTexts},
    {"user_id", kAny},
    {"clash_mode", kText},
    {"network_type", kTexts},
    {"network_is_expensive", kBool},
    {"network_is_constrained", kBool},
    {"wifi_ssid", kTexts},
    {"wifi_bssid", kTexts},
    {"interface_address", kAny},
    {"network_interface_address", kAny},
    {"default_interface_address", kAny},
    {"rule_set", kTexts},
    {"rule_set_ip_cidr_match_source", kBool},
    {"rule_set_ip_cidr_accept_empty", kBool},
    {"invert", kBool},
};
// One table covers the fields of all actions, so a field that belongs to another action is
// accepted: "sniffer" passes next to any "action" value.
const Fields kRouteActionFields = {
    {"action", kText},
    {"outbound", kText},
    {"override_address", kText},
    {"override_port", kInt},
    {"network_strategy", kText},
    {"network_type", kTexts},
    {"fallback_network_type", kTexts},
    {"fallback_delay", kText},
    {"udp_disable_domain_unmapping", kBool},
    {"udp_connect", kBool},
    {"udp_timeout", kText},
    {"tls_fragment", kBool},
    {"tls_fragment_fallback_delay", kText},
    {"tls_record_fragment", kBool},
    {"method", kText},
    {"no_drop", kBool},
    {"sniffer", kTexts},
    {"timeout", kText},
    {"strategy", kText},
    {"server", kText},
};
// In a DNS rule "outbound" is something to match and may be a list. In a route rule the same name
// is the action's target and must be one string, so these groups cannot be merged into the shared
// match fields.
const Fields kDnsMatchFields = {{"query_type", kAny}, {"ip_accept_any", kBool}, {"outbound", kTexts}};
const Fields kDnsActionFields = {
    {"action", kText},     {"server", kText},        {"strategy", kText}, {"disable_cache", kBool},
    {"rewrite_ttl", kAny}, {"client_subnet", kText}, {"method", kText},   {"no_drop", kBool},
    {"rcode", kText},      {"answer", kAny},         {"ns", kAny},        {"extra", kAny},
};
// "rules" is Any because decodeRules descends into it itself and can then give each inner rule its
// own index in the path.
const Fields kLogicalFields = {{"type", kText}, {"mode", kText}, {"rules", kAny}, {"invert", kBool}};

// A plain rule takes match and action fields side by side. The two groups share "network_type",
// with the same kind in both, so the merge order makes no difference here.
const Schema kRouteRule = schemaOf({&kRuleMatchFields, &kRouteActionFields});
// A logical rule has no match fields of its own: a "domain" beside "mode" is unknown and has to
// move into an inner rule.
const Schema kRouteLogicalRule = schemaOf({&kLogicalFields, &kRouteActionFields});
const Schema kDnsRule = schemaOf({&kRuleMatchFields, &kDnsMatchFields, &kDnsActionFields});
const Schema kDnsLogicalRule = schemaOf({&kLogicalFields, &kDnsActionFields});

const Fields kRuleSetFields = {{"type", kText},
                               {"tag", kText},
                               {"format", kText},
                               {"path", kText},
                               {"url", kText},
                               {"download_detour", kText},
                               {"update_interval", kText},
                               {"rules", kAny}};
// One table serves rule sets of every type, so "url" is accepted on a local set. The rules written
// inside a set are not inspected.
const Schema kRuleSet = schemaOf({&kRuleSetFields});

// ---- sections ----

const Fields kLogFields = {{"disabled", kBool}, {"level", kText}, {"output", kText}, {"timestamp", kBool}};
const Schema kLog = schemaOf({&kLogFields});
const Fields kNtpFields = {{"enabled", kBool}, {"server", kText}, {"server_port", kInt}, {"interval", kText}};
// The time service takes the dial group next to its own fields, so its requests can be given a
// "detour" like an outbound.
const Schema kNtp = schemaOf({&kNtpFields, &kDialFields});
const Fields kCacheFileFields = {{"enabled", kBool},      {"path", kText},       {"cache_id", kText},
                                 {"store_fakeip", kBool}, {"store_rdrc", kBool}, {"rdrc_timeout", kText}};
const Schema kCacheFile = schemaOf({&kCacheFileFields});
const Fields kClashApiFields = {
    {"external_controller", kText},
    {"external_ui", kText},
    {"external_ui_download_url", kText},
    {"external_ui_download_detour", kText},
    {"secret", kText},
    {"default_mode", kText},
    {"access_control_allow_origin", kTexts},
    {"access_control_allow_private_network", kBool},
    {"store_mode", kBool},
    {"store_selected", kBool},
    {"store_fakeip", kBool},
    {"cache_file", kText},
    {"cache_id", kText},
};
const Schema kClashApi = schemaOf({&kClashApiFields});
// The two nested tables must be defined above. v2ray_api and debug are let through whatever they
// hold.
const Fields kExperimentalFields = {
    {"cache_file", object(kCacheFile)}, {"clash_api", object(kClashApi)}, {"v2ray_api", kAny}, {"debug", kAny}};
const Schema kExperimental = schemaOf({&kExperimentalFields});
// Servers and rules are Any at this level; decodeMembers checks their elements afterwards with
// tables that depend on the type.
const Fields kDnsFields = {{"servers", kAny},
                           {"rules", kAny},
                           {"final", kText},
                           {"strategy", kText},
                           {"disable_cache", kBool},
                           {"disable_expire", kBool},
                           {"independent_cache", kBool},
                           {"cache_capacity", kInt},
                           {"reverse_mapping", kBool},
                           {"client_subnet", kText},
                           {"fakeip", kAny}};
const Schema kDns = schemaOf({&kDnsFields});
const Fields kRouteFields = {
    {"rules", kAny},
    {"rule_set", kAny},
    {"final", kText},
    {"auto_detect_interface", kBool},
    {"override_android_vpn", kBool},
    {"default_interface", kText},
    {"default_mark", kAny},
    {"default_domain_resolver", kAny},
    {"default_network_strategy", kText},
    {"default_network_type", kTexts},
    {"default_fallback_network_type", kTexts},
    {"default_fallback_delay", kText},
    {"find_process", kBool},
    {"geoip", kAny},
    {"geosite", kAny},
};
const Schema kRoute = schemaOf({&kRouteFields});
// The closed set of top-level names. A misspelt section fails here before its contents are looked
// at, while those marked Any are accepted with any value; of these, only inbounds and outbounds
// are walked later.
const Fields kRootFields = {
    {"$schema", kText},
    {"log", object(kLog)},
    {"dns", object(kDns)},
    {"ntp", object(kNtp)},
    {"certificate", kAny},
    {"endpoints", kAny},
    {"inbounds", kAny},
    {"outbounds", kAny},
    {"route", object(kRoute)},
    {"services", kAny},
    {"experimental", object(kExperimental)},
};
const Schema kRoot = schemaOf({&kRootFields});

// ---- decoding ----

void decodeObject(const Json& object, const Schema& schema, const std::string& where);

// Checks one value against its kind and returns silently if it fits. Only the JSON type matters:
// ranges, address syntax and durations are not looked at, so a port of 70000 passes.
void decodeValue(const Json& value, const Member& member, const std::string& where) {
    // The decoder leaves a field at its zero value for a JSON null.
    if (value.is_null()) return;
    switch (member.kind) {
    case Kind::Text:
        if (!value.is_string()) fail(where + ": expected a string");
        return;
    case Kind::Bool:
        if (!value.is_boolean()) fail(where + ": expected a boolean");
        return;
    case Kind::Int:
        // A whole number written with a fraction is stored as floating point, so 443 passes and
        // 443.0 fails.
        if (!value.is_number_integer()) fail(where + ": expected an integer");
        return;
    case Kind::Texts:
        if (value.is_string()) return;
        if (!value.is_array()) fail(where + ": expected a string or a list of strings");
        // An empty list passes. The allowance for null covers the field itself, not its items, so
        // a null inside the list is an error.
        for (const Json& item : value)
            if (!item.is_string()) fail(where + ": expected a string or a list of strings");
        return;
    case Kind::Any: return;
    case Kind::Object: decodeObject(value, *member.nested, where); return;
    case Kind::Tls: decodeObject(value, kTls, where); return;
    case Kind::Transport: {
        // Tested before the type lookup, so that a string or a list gets this message and not one
        // about an unknown type.
        if (!value.is_object()) fail(where + ": expected an object");
        const auto type = value.find("type");
        const std::string name = type != value.end() && type->is_string() ? type->get<std::string>() : "";
        const auto schema = kTransports.find(name);
        // Without a known type there is no table to check the other fields against, so this must
        // fail before the schema is used.
        if (schema == kTransports.end()) fail(where + ": unknown transport type: " + name);
        decodeObject(value, schema->second, where);
        return;
    }
    }
}

// Walks the fields the document has, not those of the schema. Names are compared exactly,
// including case. For example, "sni" in the TLS object of the third outbound gives:
// outbounds[2].tls: json: unknown field "sni". At the root the path is empty, so "decode config"
// takes its place.
void decodeObject(const Json& object, const Schema& schema, const std::string& where) {
    if (!object.is_object()) fail((where.empty() ? std::string("decode config") : where) + ": expected an object");
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto member = schema.members.find(it.key());
        if (member == schema.members.end())
            fail((where.empty() ? std::string("decode config") : where) + ": json: unknown field \"" + it.key() + "\"");
        // The path grows by one key per level, and Object, Tls and Transport values lead back into
        // this function.
        decodeValue(it.value(), member->second, dot(where, it.key()));
    }
}

// A missing type and one that is not text are treated alike, so callers need no separate test
// before a table lookup.
std::string typeOf(const Json& object) {
    const auto type = object.find("type");
    return type != object.end() && type->is_string() ? type->get<std::string>() : std::string();
}

// Each element of a list by the table of its "type"; types without a table stay unchecked.
void decodeTyped(const Json& list, const std::map<std::string, Schema, std::less<>>& tables, const std::string& path) {
    // An absent list arrives as the null from section and ends here. Elements that are not objects
    // are passed over as well, without an error.
    if (!list.is_array()) return;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object()) continue;
        const auto schema = tables.find(typeOf(list[i]));
        if (schema != tables.end()) decodeObject(list[i], schema->second, at(path, i));
    }
}

// Picks the table for each rule by whether its type is "logical"; any other type, or none, means a
// plain rule. DNS and route rules share this walk and differ only in the two tables passed in.
void decodeRules(const Json& list, const Schema& plain, const Schema& logical, const std::string& path) {
    if (!list.is_array()) return;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& rule = list[i];
        if (!rule.is_object()) continue;
        const bool isLogical = typeOf(rule) == "logical";
        // The rule itself is checked before its inner rules, so a fault in the outer rule is
        // reported first.
        decodeObject(rule, isLogical ? logical : plain, at(path, i));
        if (isLogical) {
            const auto inner = rule.find("rules");
            // Inner rules may be logical again, to any depth, and use the same two tables. The
            // second rule inside the first route rule is reported as route.rules[0].rules[1].
            if (inner != rule.end()) decodeRules(*inner, plain, logical, at(path, i) + ".rules");
        }
    }
}

// Returns a reference into doc, or to a static null when the key is absent, so the result stays
// valid after the call only as long as doc does. The shared null spares callers a separate test
// for absence.
const Json& section(const Json& doc, const char* key) {
    static const Json kNull;
    const auto it = doc.find(key);
    return it == doc.end() ? kNull : *it;
}

}  // namespace

// The root goes first: it proves that doc is an object and that dns and route are objects, null or
// absent, which the steps below build on. The first fault ends the whole check, so a document with
// several faults reports them one at a time, in this order.
void decodeMembers(const Json& doc) {
    decodeObject(doc, kRoot, "");
    decodeTyped(section(doc, "inbounds"), kInbounds, "inbounds");
    decodeTyped(section(doc, "outbounds"), kOutbounds, "outbounds");
    const Json& dns = section(doc, "dns");
    // A null section passed the root check and has nothing to walk. The same test guards route
    // below.
    if (dns.is_object()) {
        decodeTyped(section(dns, "servers"), kDnsServers, "dns.servers");
        decodeRules(section(dns, "rules"), kDnsRule, kDnsLogicalRule, "dns.rules");
    }
    const Json& route = section(doc, "route");
    if (route.is_object()) {
        decodeRules(section(route, "rules"), kRouteRule, kRouteLogicalRule, "route.rules");
        // Rule sets need no lookup by type, so they are checked directly with their single table,
        // for example as route.rule_set[0].
        const Json& ruleSets = section(route, "rule_set");
        if (ruleSets.is_array())
            for (std::size_t i = 0; i < ruleSets.size(); ++i)
                if (ruleSets[i].is_object()) decodeObject(ruleSets[i], kRuleSet, at("route.rule_set", i));
    }
}

}  // namespace standin_core
