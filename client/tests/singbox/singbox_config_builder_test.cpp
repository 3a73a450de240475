/*
 * Feeds small hand-made inputs to SingboxConfigBuilder and checks the JSON text it returns. A test
 * starts from baseInputs, changes the fields it is about, and passes the result to build, which
 * parses the text so that outbounds can be found by tag or position. Positions carry meaning: the
 * selector is outbound 0, the automatic group is outbound 1, then come region groups, chain
 * proxies and nodes. Whole objects are compared as dumped text, so the order of their members
 * counts too.
 */
#include "services/singbox/clash_secret.h"
#include "services/singbox/singbox_config_builder.h"
#include "singbox/node_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixtures::Json;
using fixtures::node;

// Leaves the cache path, chain proxies and routing rules unset, so a test sees the builder's
// defaults unless it fills them in.
SingboxConfigInputs baseInputs(NodeList nodes) {
    SingboxConfigInputs in;
    in.nodes = std::move(nodes);
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    in.dataDirectory = QStringLiteral("D:\\data");
    in.pathSeparator = QLatin1Char('\\');
    in.clashSecret = QStringLiteral("s");
    return in;
}

Json build(const SingboxConfigInputs& in) {
    // Parsing throws on malformed text, so a document that is not valid JSON fails whichever test
    // asked for it.
    return Json::parse(SingboxConfigBuilder::buildConfigForNodes(in));
}

// Returns the first match, or null when no outbound has the tag. The pointer leads into the
// document, so the document must outlive it.
const Json* outboundByTag(const Json& doc, const std::string& tag) {
    for (const Json& out : doc["outbounds"])
        if (out["tag"] == tag) return &out;
    return nullptr;
}

// Throws if the value is not a list of strings, which fails the test instead of comparing
// something converted.
std::vector<std::string> strings(const Json& list) { return list.get<std::vector<std::string>>(); }

// Only the name varies. The fixed address still matters, because it shows up in generated tags
// such as "VLESS-n.example.com-1".
NodeRecord named(const std::string& name) { return node("vless", name, "n.example.com", 443); }

// --- tags -----------------------------------------------------------------------------

struct TagCase {
    const char* what;
    std::vector<NodeRecord> nodes;
    // Expected tags, each at the index of its node.
    std::vector<std::string> tags;
};

TEST(SingboxConfigBuilderTags, ClashesGetCountersFromTheBase) {
    NodeRecord unnamed = node("trojan", "", " 1.2.3.4 ", 443);
    // A missing protocol reads as PROXY and a missing address as nothing, which leaves two dashes
    // side by side in "PROXY--0".
    NodeRecord noFields = Json{{"rawConfig", Json::object()}};
    // The first node keeps its name and later ones take the next free counter. For A, A (2), A, A
    // the third node finds (2) taken and gets (3), and the fourth goes on to (4). A name that
    // already ends in a counter is a base of its own: once "A (2)" has been generated, a node
    // really called that becomes "A (2) (2)". Reserved tags count as taken from the start, so even
    // their first user gets (2).
    const std::vector<TagCase> cases = {
        {"same names and a generated tag", {named("A"), named("A"), unnamed}, {"A", "A (2)", "TROJAN-1.2.3.4-2"}},
        {"three alike", {named("HK 01"), named("HK 01"), named("HK 01")}, {"HK 01", "HK 01 (2)", "HK 01 (3)"}},
        {"counter skips a name already taken",
         {named("HK 01"), named("HK 01 (2)"), named("HK 01")}, {"HK 01", "HK 01 (2)", "HK 01 (3)"}},
        {"counter resumes", {named("A"), named("A (2)"), named("A"), named("A")}, {"A", "A (2)", "A (3)", "A (4)"}},
        {"suffix formed from its own base", {named("A"), named("A"), named("A (2)")}, {"A", "A (2)", "A (2) (2)"}},
        {"reserved tags", {named("direct"), named("block"), named("节点选择"), named("自动选择（推荐）")},
         {"direct (2)", "block (2)", "节点选择 (2)", "自动选择（推荐） (2)"}},
        {"region group tags", {named("香港优选"), named("新加坡优选")}, {"香港优选 (2)", "新加坡优选 (2)"}},
        {"names are trimmed, blanks fall back", {named("  X  "), named("\u3000"), named(" X")},
         {"X", "VLESS-n.example.com-1", "X (2)"}},
        {"no fields at all", {noFields}, {"PROXY--0"}},
    };
    for (const TagCase& c : cases) {
        const QStringList tags = SingboxConfigBuilder::nodeTags(c.nodes);
        std::vector<std::string> got;
        for (const QString& t : tags) got.push_back(t.toStdString());
        EXPECT_EQ(got, c.tags) << c.what;

        // The document names the nodes exactly as nodeTags does, with or without groups.
        for (bool groups : {true, false}) {
            SingboxConfigInputs in = baseInputs(c.nodes);
            // Region group names stay reserved when the groups are hidden: "香港优选" becomes "香港优选
            // (2)" in both rounds, so switching groups on or off does not rename a node.
            in.showRegionGroups = groups;
            const Json doc = build(in);
            // The automatic group lists nodes and nothing else, so its members can be compared
            // with the expected tags directly. The selector also lists groups.
            EXPECT_EQ(strings(doc["outbounds"][1]["outbounds"]), c.tags) << c.what;
        }
    }
}

TEST(SingboxConfigBuilderTags, ManyIdenticalNamesStayCheap) {
    // Counting up from 2 again for every node would take about 20000 × 20000 / 2, or 200 million,
    // tries. Remembering the last counter of each base keeps it near one try per node.
    NodeList nodes(20000, named("same"));
    const QStringList tags = SingboxConfigBuilder::nodeTags(nodes);
    EXPECT_EQ(tags.front(), QStringLiteral("same"));
    EXPECT_EQ(tags.back(), QStringLiteral("same (20000)"));
}

// --- region groups --------------------------------------------------------------------

TEST(SingboxConfigBuilderRegions, GroupsOnlyForMatchesAndOnlyWhenShown) {
    // The second name is in lower case and still has to land in the Hong Kong group, so matching
    // ignores case.
    const NodeList nodes = {named("HK 01"), named("hong kong 2"), named("JP 1"), named("Australia 1")};
    SingboxConfigInputs in = baseInputs(nodes);
    in.showRegionGroups = true;
    Json doc = build(in);
    // The selector offers the automatic group, then the groups that were built, then the nodes in
    // input order. No node matches Taiwan or Singapore, so those groups are neither listed nor
    // created.
    EXPECT_EQ(strings(doc["outbounds"][0]["outbounds"]),
              (std::vector<std::string>{"自动选择（推荐）", "香港优选", "日本优选", "美国优选", "HK 01",
                                        "hong kong 2", "JP 1", "Australia 1"}));
    ASSERT_NE(outboundByTag(doc, "香港优选"), nullptr);
    EXPECT_EQ(strings((*outboundByTag(doc, "香港优选"))["outbounds"]),
              (std::vector<std::string>{"HK 01", "hong kong 2"}));
    EXPECT_EQ(strings((*outboundByTag(doc, "日本优选"))["outbounds"]), (std::vector<std::string>{"JP 1"}));
    // A search anywhere: "us" inside "Australia".
    EXPECT_EQ(strings((*outboundByTag(doc, "美国优选"))["outbounds"]),
              (std::vector<std::string>{"Australia 1"}));
    EXPECT_EQ(outboundByTag(doc, "台湾优选"), nullptr);
    EXPECT_EQ(outboundByTag(doc, "新加坡优选"), nullptr);
    // The member must be present and false; leaving it out would not pass.
    EXPECT_EQ((*outboundByTag(doc, "香港优选"))["interrupt_exist_connections"], false);

    in.showRegionGroups = false;
    doc = build(in);
    EXPECT_EQ(strings(doc["outbounds"][0]["outbounds"]),
              (std::vector<std::string>{"自动选择（推荐）", "HK 01", "hong kong 2", "JP 1", "Australia 1"}));
    EXPECT_EQ(outboundByTag(doc, "香港优选"), nullptr);
    // With groups hidden and no chain proxies, the nodes start right after the two leading groups,
    // at index 2.
    EXPECT_EQ(doc["outbounds"][2]["tag"], "HK 01");
}

TEST(SingboxConfigBuilderDocument, EmptyNodeListAndDefaults) {
    SingboxConfigInputs in = baseInputs({});
    in.clashSecret.clear();
    const Json doc = build(in);
    EXPECT_EQ(doc["outbounds"][1]["tag"], "自动选择（推荐）");
    // The automatic group is still written when there are no nodes, with an empty member list.
    EXPECT_TRUE(doc["outbounds"][1]["outbounds"].empty());
    // The selector and the automatic group, plus two outbounds that do not depend on the nodes.
    EXPECT_EQ(doc["outbounds"].size(), 4u);
    // No cache path was given, so it is the data directory, the separator and "cache.db" joined
    // together.
    EXPECT_EQ(doc["experimental"]["cache_file"]["path"], "D:\\data\\cache.db");
    // Without a secret from the caller, the current core start's secret is used: never none.
    EXPECT_EQ(doc["experimental"]["clash_api"]["secret"], clash_secret::current().toStdString());
}

// --- node outbounds -------------------------------------------------------------------

struct OutboundCase {
    const char* what;
    // Named "N" in every case, because the test looks the outbound up by that tag.
    NodeRecord node;
    Json expected;  // the whole outbound, member order included
};

// TLS takes its server name from sni, or from the server address when sni is missing. A vless node
// without a fingerprint keeps the utls block but switched off, with chrome as the stated value.
// Transport names are mapped as well: "h2" is written as "http", and a vmess header of "none"
// gives no transport at all.
TEST(SingboxConfigBuilderOutbounds, PerProtocolMembersAndFallbacks) {
    // The user id expected for records made by node(). The cases written out as plain JSON carry
    // their own id or none.
    const std::string id = "3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15";
    // Fields of the record win over those in rawConfig: alterId 4 beats aid 1. Where the record
    // has no value, rawConfig fills in, as with the shadowsocks address and port. Ports are read
    // leniently: "8443" becomes 8443, 443.0 becomes 443, and "bad" falls back to 443. A grpc
    // serviceName of "svc" is used although a path "p" is there too. A trojan node without a
    // password takes its user id, here "pw".
    const std::vector<OutboundCase> cases = {
        {"vless reality, no sni",
         node("vless", "N", "r.example.com", 443,
              {{"security", "reality"}, {"pbk", "PK"}, {"sid", "ab"}, {"fp", "chrome"}, {"flow", "xtls-rprx-vision"}}),
         Json{{"type", "vless"}, {"tag", "N"}, {"server", "r.example.com"}, {"server_port", 443}, {"uuid", id},
              {"domain_resolver", "dns-local"}, {"packet_encoding", "xudp"}, {"flow", "xtls-rprx-vision"},
              {"tls", {{"enabled", true}, {"server_name", "r.example.com"}, {"insecure", false},
                       {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
                       {"reality", {{"enabled", true}, {"public_key", "PK"}, {"short_id", "ab"}}}}}}},
        {"vless ws without security, empty flow",
         node("vless", "N", "w.example.com", 80, {{"type", "ws"}, {"host", "h.example.com"}, {"flow", ""}}),
         Json{{"type", "vless"}, {"tag", "N"}, {"server", "w.example.com"}, {"server_port", 80}, {"uuid", id},
              {"domain_resolver", "dns-local"}, {"packet_encoding", "xudp"},
              {"transport", {{"type", "ws"}, {"path", "/"}, {"headers", {{"Host", "h.example.com"}}}}}}},
        {"vless with boolean tls and skip-cert-verify",
         node("vless", "N", "b.example.com", 443, {{"tls", true}, {"skip-cert-verify", true}, {"type", "h2"}}),
         Json{{"type", "vless"}, {"tag", "N"}, {"server", "b.example.com"}, {"server_port", 443}, {"uuid", id},
              {"domain_resolver", "dns-local"}, {"packet_encoding", "xudp"},
              {"tls", {{"enabled", true}, {"server_name", "b.example.com"}, {"insecure", true},
                       {"utls", {{"enabled", false}, {"fingerprint", "chrome"}}}}},
              {"transport", {{"type", "http"}, {"path", "/"}}}}},
        {"vmess tcp http header without host",
         node("vmess", "N", "v.example.com", 80, {{"type", "http"}}),
         Json{{"type", "vmess"}, {"tag", "N"}, {"server", "v.example.com"}, {"server_port", 80}, {"uuid", id},
              {"alter_id", 0}, {"security", "auto"}, {"domain_resolver", "dns-local"},
              {"transport", {{"type", "http"}, {"path", "/"}}}}},
        {"vmess tcp header none, tls without sni or host",
         node("vmess", "N", "v.example.com", 443, {{"type", "none"}, {"tls", "tls"}}),
         Json{{"type", "vmess"}, {"tag", "N"}, {"server", "v.example.com"}, {"server_port", 443}, {"uuid", id},
              {"alter_id", 0}, {"security", "auto"}, {"domain_resolver", "dns-local"},
              {"tls", {{"enabled", true}, {"server_name", "v.example.com"}}}}},
        {"vmess record alterId wins, port as text",
         Json{{"protocol", "VMess"}, {"name", "N"}, {"address", "v.example.com"}, {"port", "8443"}, {"uuid", id},
              {"alterId", 4}, {"rawConfig", {{"aid", 1}, {"net", "grpc"}, {"serviceName", "svc"}, {"path", "p"}}}},
         Json{{"type", "vmess"}, {"tag", "N"}, {"server", "v.example.com"}, {"server_port", 8443}, {"uuid", id},
              {"alter_id", 4}, {"security", "auto"}, {"domain_resolver", "dns-local"},
              {"transport", {{"type", "grpc"}, {"service_name", "svc"}}}}},
        {"trojan insecure, password from the user id",
         Json{{"protocol", "trojan"}, {"name", "N"}, {"address", "t.example.com"}, {"port", 443.0}, {"uuid", "pw"},
              {"rawConfig", {{"sni", "s.example.com"}, {"allowInsecure", true}}}},
         Json{{"type", "trojan"}, {"tag", "N"}, {"server", "t.example.com"}, {"server_port", 443}, {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", {{"enabled", true}, {"server_name", "s.example.com"}, {"insecure", true}}}}},
        {"shadowsocks under its short name, other key names",
         Json{{"protocol", "ss"}, {"name", "N"},
              {"rawConfig", {{"address", "s.example.com"}, {"port", 8388}, {"cipher", "aes-128-gcm"}}}},
         Json{{"type", "shadowsocks"}, {"tag", "N"}, {"server", "s.example.com"}, {"server_port", 8388},
              {"method", "aes-128-gcm"}, {"password", ""}, {"domain_resolver", "dns-local"}}},
        {"hysteria2 with empty obfs and auth",
         Json{{"protocol", "hy2"}, {"name", "N"}, {"address", "h.example.com"}, {"port", 443},
              {"rawConfig", {{"auth", "a"}, {"obfs", ""}, {"obfs_password", "x"}}}},
         Json{{"type", "hysteria2"}, {"tag", "N"}, {"server", "h.example.com"}, {"server_port", 443},
              {"password", "a"}, {"domain_resolver", "dns-local"},
              {"tls", {{"enabled", true}, {"server_name", "h.example.com"}, {"insecure", false}}}}},
        {"hysteria2 obfs password under its link spelling",
         Json{{"protocol", "hysteria2"}, {"name", "N"}, {"address", "h.example.com"}, {"port", 443},
              {"rawConfig", {{"password", "p"}, {"obfs", "salamander"}, {"obfs-password", "y"}}}},
         Json{{"type", "hysteria2"}, {"tag", "N"}, {"server", "h.example.com"}, {"server_port", 443},
              {"password", "p"}, {"domain_resolver", "dns-local"},
              {"obfs", {{"type", "salamander"}, {"password", "y"}}},
              {"tls", {{"enabled", true}, {"server_name", "h.example.com"}, {"insecure", false}}}}},
        {"unknown protocol gives the minimal vless outbound",
         Json{{"protocol", "tuic"}, {"name", "N"}, {"address", "u.example.com"}, {"port", "bad"},
              {"rawConfig", {{"id", "raw-id"}, {"type", "ws"}}}},
         Json{{"type", "vless"}, {"tag", "N"}, {"server", "u.example.com"}, {"server_port", 443},
              {"uuid", "raw-id"}, {"domain_resolver", "dns-local"}}},
        {"rawConfig that is not a map",
         Json{{"protocol", "vless"}, {"name", "N"}, {"address", "x.example.com"}, {"port", 1}, {"rawConfig", "junk"}},
         Json{{"type", "vless"}, {"tag", "N"}, {"server", "x.example.com"}, {"server_port", 1}, {"uuid", ""},
              {"domain_resolver", "dns-local"}, {"packet_encoding", "xudp"}}},
    };
    // Some cases check what is left out. An empty obfs drops the whole block even though a
    // password for it is given. An unknown protocol becomes a vless outbound without
    // packet_encoding or transport, although its rawConfig asks for ws. A rawConfig that is plain
    // text is treated as having no fields, so the user id ends up empty.
    for (const OutboundCase& c : cases) {
        // The node is alone in the document, so its tag stays "N" and gets no counter.
        const Json doc = build(baseInputs({c.node}));
        const Json* out = outboundByTag(doc, "N");
        ASSERT_NE(out, nullptr) << c.what;
        // Comparing text is stricter than comparing values: 443 and 443.0 are equal as JSON
        // numbers but are written differently, so a port that stayed a floating-point number would
        // fail here.
        EXPECT_EQ(out->dump(), c.expected.dump()) << c.what;
    }
}

// --- chain proxies --------------------------------------------------------------------

TEST(SingboxConfigBuilderChains, SkipsClashesAndFallsBackToTheAutoGroup) {
    SingboxConfigInputs in = baseInputs({named("HK 01"), named("Node B")});
    in.showRegionGroups = true;  // "香港优选" is built, "日本优选" is not
    // Starts from a valid socks entry and lets extra replace or add members, so each line below
    // shows only what makes its entry special.
    const auto chain = [](const char* name, Json extra) {
        Json entry{{"name", name}, {"type", "socks"}, {"server", "10.0.0.1"}, {"port", 1080}};
        for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
        return entry;
    };
    // Of these sixteen entries seven are built and nine skipped. Skipped are a repeated or taken
    // name, a blank server, a port of 0 or 70000, and an entry whose enabled is the boolean false.
    // The text "false" in H does not switch it off. An unusable detour never skips an entry; it
    // only changes where the entry points.
    in.chainProxies = {
        chain("A", Json::object()),
        chain("A", Json::object()),                         // repeats an accepted name
        chain("B", {{"port", 70000}}),                      // port out of range
        chain("C", {{"type", "HTTP"}, {"detour", "Node B"}}),
        chain("direct", Json::object()),                    // reserved
        chain("节点选择", Json::object()),                  // reserved
        chain("HK 01", Json::object()),                     // a node tag
        chain("香港优选", Json::object()),                  // a built group
        chain("Off", {{"enabled", false}}),
        chain("NoServer", {{"server", "  "}}),
        chain("Zero", {{"port", 0}}),
        chain(" D ", {{"port", "1081"}, {"detour", " 香港优选 "}, {"username", "u"}, {"password", " p "}}),
        chain("E", {{"detour", "日本优选"}}),                // group not built this time
        chain("F", {{"detour", "A"}}),                       // another chain proxy
        chain("G", {{"detour", "Gone"}, {"type", "vless"}}), // a node that is gone; unknown type
        chain("H", {{"detour", "block"}, {"enabled", "false"}}),
    };
    const Json doc = build(in);

    std::vector<std::string> chainTags;
    // Both nodes are vless, so these two types pick out the chain proxies alone. The order found
    // is the order of the input.
    for (const Json& out : doc["outbounds"])
        if (out["type"] == "socks" || out["type"] == "http") chainTags.push_back(out["tag"]);
    EXPECT_EQ(chainTags, (std::vector<std::string>{"A", "C", "D", "E", "F", "G", "H"}));

    // Without a detour the proxy goes through the automatic group. The version member belongs to
    // socks; C below, an http proxy, has none.
    EXPECT_EQ(outboundByTag(doc, "A")->dump(),
              (Json{{"type", "socks"}, {"tag", "A"}, {"server", "10.0.0.1"}, {"server_port", 1080},
                    {"version", "5"}, {"detour", "自动选择（推荐）"}}).dump());
    // The type was given as "HTTP" and is written in lower case. A node tag is accepted as a
    // detour.
    EXPECT_EQ(outboundByTag(doc, "C")->dump(),
              (Json{{"type", "http"}, {"tag", "C"}, {"server", "10.0.0.1"}, {"server_port", 1080},
                    {"detour", "Node B"}}).dump());
    // Name and detour are trimmed and the port text "1081" becomes a number, but the password
    // keeps its spaces, since they may be part of it.
    EXPECT_EQ(outboundByTag(doc, "D")->dump(),
              (Json{{"type", "socks"}, {"tag", "D"}, {"server", "10.0.0.1"}, {"server_port", 1081},
                    {"version", "5"}, {"username", "u"}, {"password", " p "}, {"detour", "香港优选"}}).dump());
    // None of these detours names a node or a built group. F points at another chain proxy, which
    // is refused too, so chain proxies cannot be linked into a loop.
    for (const char* tag : {"E", "F", "G", "H"})
        EXPECT_EQ((*outboundByTag(doc, tag))["detour"], "自动选择（推荐）") << tag;
    // The type "vless" is not one a chain proxy can have, so the entry is kept and written as
    // socks.
    EXPECT_EQ((*outboundByTag(doc, "G"))["type"], "socks");

    // Chain tags come right after the automatic group, before the region groups.
    EXPECT_EQ(strings(doc["outbounds"][0]["outbounds"]),
              (std::vector<std::string>{"自动选择（推荐）", "A", "C", "D", "E", "F", "G", "H", "香港优选",
                                        "HK 01", "Node B"}));
    // Outbounds: selector, auto, groups, chains, nodes.
    EXPECT_EQ(doc["outbounds"][2]["tag"], "香港优选");
    // Index 3 because exactly one region group was built, at index 2.
    EXPECT_EQ(doc["outbounds"][3]["tag"], "A");

    // With groups off, a detour naming a group falls back.
    in.showRegionGroups = false;
    // The built document is a temporary that lives until the end of this statement, so the pointer
    // into it must not be stored for later use.
    EXPECT_EQ((*outboundByTag(build(in), "D"))["detour"], "自动选择（推荐）");
}

// --- user rules -----------------------------------------------------------------------

TEST(SingboxConfigBuilderRules, ConversionAndSkips) {
    SingboxConfigInputs in = baseInputs({named("N")});
    // Five of these nine become rules. Dropped are the geosite type, a value holding only
    // separators and blanks, a rule with enabled set to false, and one without a type.
    in.routingRules = {
        Json{{"type", " domain_suffix "}, {"value", "a.com\nb.com,,"}, {"outbound", "block"}},
        Json{{"type", "geosite"}, {"value", "cn"}, {"outbound", "direct"}},
        Json{{"type", "domain"}, {"value", " , \n "}, {"outbound", "direct"}},
        Json{{"type", "ip_cidr"}, {"value", "not-a-cidr"}, {"outbound", "direct"}},
        Json{{"type", "domain_keyword"}, {"value", "ads"}, {"outbound", "Direct"}},
        Json{{"type", "process_name"}, {"value", "x.exe"}},
        Json{{"type", "package_name"}, {"value", "com.app"}, {"outbound", "proxy"}, {"enabled", false}},
        Json{{"type", "domain"}, {"value", 42}, {"outbound", "direct"}, {"enabled", 0}},
        Json{{"value", "a.com"}},
    };
    const Json doc = build(in);
    const Json& rules = doc["route"]["rules"];
    // One rule for private addresses, the five converted ones and three that follow them. Fatal on
    // a wrong count, because the checks below use fixed indexes.
    ASSERT_EQ(rules.size(), 9u);
    // sing-box takes the first rule that matches, so private addresses go direct whatever the
    // user's rules say.
    EXPECT_EQ(rules[0].dump(), (Json{{"ip_is_private", true}, {"outbound", "direct"}}).dump());
    // The type is trimmed and the value split at line breaks and commas, with empty pieces
    // dropped: "a.com\nb.com,," gives two entries. The outbound "block" turns into a reject action
    // and names no outbound.
    EXPECT_EQ(rules[1].dump(), (Json{{"domain_suffix", {"a.com", "b.com"}}, {"action", "reject"}}).dump());
    // The value is passed on as it stands, without a check that it is an address range.
    EXPECT_EQ(rules[2].dump(), (Json{{"ip_cidr", {"not-a-cidr"}}, {"outbound", "direct"}}).dump());
    // The outbound is matched with case: "Direct" is not "direct", so the rule goes to the
    // selector. A rule without an outbound, like the next one, goes there too.
    EXPECT_EQ(rules[3].dump(), (Json{{"domain_keyword", {"ads"}}, {"outbound", "节点选择"}}).dump());
    EXPECT_EQ(rules[4].dump(), (Json{{"process_name", {"x.exe"}}, {"outbound", "节点选择"}}).dump());
    // The number 42 is turned into text, and enabled set to 0 does not switch the rule off, unlike
    // the boolean false.
    EXPECT_EQ(rules[5].dump(), (Json{{"domain", {"42"}}, {"outbound", "direct"}}).dump());
    // The mode rule comes after the user's rules, so these still apply in global mode.
    EXPECT_EQ(rules[6].dump(), (Json{{"clash_mode", "global"}, {"outbound", "节点选择"}}).dump());
}

}  // namespace
