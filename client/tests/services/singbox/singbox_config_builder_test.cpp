#include "services/singbox/singbox_config_builder.h"
#include "core/standin_core.h"
#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/subscription_parser.h"
#include "support/shipped_rule_sets.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

using fixtures::Json;
using fixtures::node;

// Members not set here keep their defaults, and a test overrides what it needs on the returned
// copy.
SingboxConfigInputs baseInputs(NodeList nodes) {
    SingboxConfigInputs in;
    in.nodes = std::move(nodes);
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    in.dataDirectory = QStringLiteral("D:\\data");
    // The separator is an input like the directory, so the expected Windows path does not depend
    // on the system that runs the test.
    in.pathSeparator = QLatin1Char('\\');
    // With a secret given, the document does not depend on the secret of the current core start.
    in.clashSecret = QStringLiteral("s");
    return in;
}

// Goes through the finished text, so the tests see what the core would read, member order and
// number format included.
Json build(const SingboxConfigInputs& in) { return json_text::parse(SingboxConfigBuilder::buildConfigForNodes(in)); }

// Gives the first match, or nullptr when the tag is absent. The pointer leads into doc and is
// valid only as long as doc lives and stays unchanged.
const Json* outboundByTag(const Json& doc, const std::string& tag) {
    for (const Json& out : doc["outbounds"])
        if (out["tag"] == tag) return &out;
    return nullptr;
}

// Throws if the value is not a list of strings, which fails the test that called it.
std::vector<std::string> strings(const Json& list) { return list.get<std::vector<std::string>>(); }

// The nodes differ in name only. The fixed address shows up again in generated tags such as
// "VLESS-n.example.com-1".
NodeRecord named(const std::string& name) { return node("vless", name, "n.example.com", 443); }

// --- tags -----------------------------------------------------------------------------

struct TagCase {
    const char* what;
    // Order matters: an earlier node has first claim on a tag.
    std::vector<NodeRecord> nodes;
    // One tag for each node, at the same position.
    std::vector<std::string> tags;
};

TEST(SingboxConfigBuilderTags, ClashesGetCountersFromTheBase) {
    NodeRecord unnamed = node("trojan", "", " 1.2.3.4 ", 443);
    // Tags are given out in list order, and a taken one gets the lowest free counter from 2 up.
    // For "HK 01", "HK 01 (2)", "HK 01" the third node finds (2) taken and gets (3). For "A", "A",
    // "A (2)" the second node has already taken "A (2)", so the third, whose own name that is,
    // counts from its full name and becomes "A (2) (2)". Reserved and region group tags count as
    // taken from the start, so even their first user gets (2).
    const std::vector<TagCase> cases = {
        {"same names and a generated tag", {named("A"), named("A"), unnamed}, {"A", "A (2)", "TROJAN-1.2.3.4-2"}},
        {"three alike", {named("HK 01"), named("HK 01"), named("HK 01")}, {"HK 01", "HK 01 (2)", "HK 01 (3)"}},
        {"counter skips a name already taken",
         {named("HK 01"), named("HK 01 (2)"), named("HK 01")},
         {"HK 01", "HK 01 (2)", "HK 01 (3)"}},
        {"counter resumes", {named("A"), named("A (2)"), named("A"), named("A")}, {"A", "A (2)", "A (3)", "A (4)"}},
        {"suffix formed from its own base", {named("A"), named("A"), named("A (2)")}, {"A", "A (2)", "A (2) (2)"}},
        {"reserved tags",
         {named("direct"), named("block"), named("节点选择"), named("自动选择（推荐）")},
         {"direct (2)", "block (2)", "节点选择 (2)", "自动选择（推荐） (2)"}},
        {"region group tags", {named("香港优选"), named("新加坡优选")}, {"香港优选 (2)", "新加坡优选 (2)"}},
        {"names are trimmed, blanks fall back",
         {named("  X  "), named("\u3000"), named(" X")},
         {"X", "VLESS-n.example.com-1", "X (2)"}},
    };
    for (const TagCase& c : cases) {
        const QStringList tags = SingboxConfigBuilder::nodeTags(c.nodes);
        std::vector<std::string> got;
        for (const QString& t : tags) got.push_back(t.toStdString());
        EXPECT_EQ(got, c.tags) << c.what;

        // The document names the nodes exactly as nodeTags does, with or without groups.
        for (bool groups : {true, false}) {
            SingboxConfigInputs in = baseInputs(c.nodes);
            in.showRegionGroups = groups;
            const Json doc = build(in);
            // Position 1 is the automatic group, which lists the nodes alone, without groups or
            // chain proxies.
            EXPECT_EQ(strings(doc["outbounds"][1]["outbounds"]), c.tags) << c.what;
        }
    }
}

TEST(SingboxConfigBuilderTags, ManyIdenticalNamesStayCheap) {
    // Were the search to start again at 2 for each node, 20000 equal names would take about 200
    // million lookups. The counter therefore has to carry on from the last one used for that name.
    NodeList nodes(20000, named("same"));
    const QStringList tags = SingboxConfigBuilder::nodeTags(nodes);
    EXPECT_EQ(tags.front(), QStringLiteral("same"));
    // The first node keeps the bare name, so the counter of a later one equals its place: the
    // 20000th gets (20000).
    EXPECT_EQ(tags.back(), QStringLiteral("same (20000)"));
}

// --- region groups --------------------------------------------------------------------

TEST(SingboxConfigBuilderRegions, GroupsOnlyForMatchesAndOnlyWhenShown) {
    // Matching ignores case and accepts different spellings of a region: "HK 01" and "hong kong 2"
    // land in the same group.
    const NodeList nodes = {named("HK 01"), named("hong kong 2"), named("JP 1"), named("Australia 1")};
    SingboxConfigInputs in = baseInputs(nodes);
    in.showRegionGroups = true;
    Json doc = build(in);
    // Position 0 is the selector: the automatic group first, then the groups that have members,
    // then the nodes in input order.
    EXPECT_EQ(strings(doc["outbounds"][0]["outbounds"]),
              (std::vector<std::string>{"自动选择（推荐）", "香港优选", "日本优选", "美国优选", "HK 01", "hong kong 2",
                                        "JP 1", "Australia 1"}));
    // The pointer is dereferenced on the next lines, so a missing group has to end the test here.
    ASSERT_NE(outboundByTag(doc, "香港优选"), nullptr);
    EXPECT_EQ(strings((*outboundByTag(doc, "香港优选"))["outbounds"]),
              (std::vector<std::string>{"HK 01", "hong kong 2"}));
    EXPECT_EQ(strings((*outboundByTag(doc, "日本优选"))["outbounds"]), (std::vector<std::string>{"JP 1"}));
    // A search anywhere: "us" inside "Australia".
    EXPECT_EQ(strings((*outboundByTag(doc, "美国优选"))["outbounds"]), (std::vector<std::string>{"Australia 1"}));
    // A region without a matching node gets no outbound at all, rather than an empty group.
    EXPECT_EQ(outboundByTag(doc, "台湾优选"), nullptr);
    EXPECT_EQ(outboundByTag(doc, "新加坡优选"), nullptr);
    EXPECT_EQ((*outboundByTag(doc, "香港优选"))["interrupt_exist_connections"], false);

    // The same inputs with only this flag changed, so the differences below come from it alone.
    in.showRegionGroups = false;
    doc = build(in);
    EXPECT_EQ(strings(doc["outbounds"][0]["outbounds"]),
              (std::vector<std::string>{"自动选择（推荐）", "HK 01", "hong kong 2", "JP 1", "Australia 1"}));
    EXPECT_EQ(outboundByTag(doc, "香港优选"), nullptr);
    // With neither groups nor chain proxies the nodes start at position 2.
    EXPECT_EQ(doc["outbounds"][2]["tag"], "HK 01");
}

TEST(SingboxConfigBuilderDocument, EmptyNodeListAndDefaults) {
    SingboxConfigInputs in = baseInputs({});
    // baseInputs sets a secret, so it has to be removed to reach the fallback checked below.
    in.clashSecret.clear();
    const Json doc = build(in);
    EXPECT_EQ(doc["outbounds"][1]["tag"], "自动选择（推荐）");
    // The automatic group is written even without members, so the positions of the outbounds do
    // not shift.
    EXPECT_TRUE(doc["outbounds"][1]["outbounds"].empty());
    EXPECT_EQ(doc["outbounds"].size(), 4u);
    // The file name is joined to the data directory with the separator from the inputs, here a
    // backslash.
    EXPECT_EQ(doc["experimental"]["cache_file"]["path"], "D:\\data\\cache.db");
    // Without a secret from the caller, the current core start's secret is used: never none.
    EXPECT_EQ(doc["experimental"]["clash_api"]["secret"], clash_secret::current().toStdString());
    // Without a routing mode the core starts in its own.
    EXPECT_FALSE(doc["experimental"]["clash_api"].contains("default_mode"));
}

TEST(SingboxConfigBuilderDocument, TheCoreStartsInTheChosenRoutingMode) {
    // The mode is passed on unchanged, in the spelling the Clash API reports.
    for (const char* mode : {"rule", "global"}) {
        SingboxConfigInputs in = baseInputs({});
        in.routingMode = QString::fromLatin1(mode);
        EXPECT_EQ(build(in)["experimental"]["clash_api"]["default_mode"], mode);
    }
}

// --- node outbounds -------------------------------------------------------------------

struct OutboundCase {
    // Printed with a failed check, since the cases share one loop and one tag.
    const char* what;
    Json record;    // in stored form, read as a stored record is
    Json expected;  // the whole outbound, member order included
};

// Stands in for a valid key wherever REALITY should work. The refusal cases use a shorter key, or
// none, to fail the same check.
const std::string kKey = "Hx3oPq9sV0dKkA4hLmNbC2fEwRtY7uIoZ5xJ6gTrWvQ";  // 32 bytes

TEST(SingboxConfigBuilderOutbounds, PerProtocolMembersAndFallbacks) {
    // No record made by nodeJson names a user id here, yet their vless and vmess outbounds carry
    // this one, so it has to match the id the fixture puts in.
    const std::string id = "3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15";
    // The fingerprint is written even with uTLS off: an empty "fp" stays empty, while an absent
    // one is written as "chrome".
    const auto utls = [](bool on, const char* fp) { return Json{{"enabled", on}, {"fingerprint", fp}}; };
    // The short id is always a member, empty when the node gives none.
    const auto reality = [](const std::string& key, const char* sid) {
        return Json{{"enabled", true}, {"public_key", key}, {"short_id", sid}};
    };
    // Where a value can come from several places, the cases fix which one wins. The TLS server
    // name is the sni, or else the server address. In the grpc case the record's alterId 4 beats
    // "aid" 1, and the path "p" beats the serviceName "svc". Ports given as "8443" or 443.0 come
    // out as whole numbers. For vmess over tcp, header type "http" makes an http transport and
    // "none" makes no transport. REALITY switches uTLS on even when "fp" is absent or null.
    const std::vector<OutboundCase> cases = {
        {"vless reality, no sni",
         fixtures::nodeJson(
             "vless", "N", "r.example.com", 443,
             {{"security", "reality"}, {"pbk", kKey}, {"sid", "ab"}, {"fp", "chrome"}, {"flow", "xtls-rprx-vision"}}),
         Json{{"type", "vless"},
              {"tag", "N"},
              {"server", "r.example.com"},
              {"server_port", 443},
              {"uuid", id},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"flow", "xtls-rprx-vision"},
              {"tls",
               {{"enabled", true},
                {"server_name", "r.example.com"},
                {"insecure", false},
                {"utls", utls(true, "chrome")},
                {"reality", reality(kKey, "ab")}}}}},
        {"vless reality without a fingerprint runs on uTLS as chrome",
         fixtures::nodeJson("vless", "N", "r.example.com", 443, {{"security", "reality"}, {"pbk", kKey}}),
         Json{{"type", "vless"},
              {"tag", "N"},
              {"server", "r.example.com"},
              {"server_port", 443},
              {"uuid", id},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"tls",
               {{"enabled", true},
                {"server_name", "r.example.com"},
                {"insecure", false},
                {"utls", utls(true, "chrome")},
                {"reality", reality(kKey, "")}}}}},
        {"vless TLS with an empty fingerprint keeps uTLS off",
         fixtures::nodeJson("vless", "N", "t.example.com", 443, {{"security", "tls"}, {"fp", ""}, {"sni", "s"}}),
         Json{{"type", "vless"},
              {"tag", "N"},
              {"server", "t.example.com"},
              {"server_port", 443},
              {"uuid", id},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"tls", {{"enabled", true}, {"server_name", "s"}, {"insecure", false}, {"utls", utls(false, "")}}}}},
        {"vless ws without security, empty flow",
         fixtures::nodeJson("vless", "N", "w.example.com", 80,
                            {{"type", "ws"}, {"host", "h.example.com"}, {"flow", ""}}),
         Json{{"type", "vless"},
              {"tag", "N"},
              {"server", "w.example.com"},
              {"server_port", 80},
              {"uuid", id},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"transport", {{"type", "ws"}, {"path", "/"}, {"headers", {{"Host", "h.example.com"}}}}}}},
        {"vless with boolean tls",
         Json{{"protocol", "vless"},
              {"name", "N"},
              {"address", "b.example.com"},
              {"port", 443},
              {"uuid", id},
              {"rawConfig", {{"tls", true}, {"type", "h2"}}}},
         Json{{"type", "vless"},
              {"tag", "N"},
              {"server", "b.example.com"},
              {"server_port", 443},
              {"uuid", id},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"tls",
               {{"enabled", true},
                {"server_name", "b.example.com"},
                {"insecure", false},
                {"utls", utls(false, "chrome")}}},
              {"transport", {{"type", "http"}, {"path", "/"}}}}},
        {"vmess tcp http header without host",
         fixtures::nodeJson("vmess", "N", "v.example.com", 80, {{"type", "http"}}),
         Json{{"type", "vmess"},
              {"tag", "N"},
              {"server", "v.example.com"},
              {"server_port", 80},
              {"uuid", id},
              {"alter_id", 0},
              {"security", "auto"},
              {"domain_resolver", "dns-local"},
              {"transport", {{"type", "http"}, {"path", "/"}}}}},
        {"vmess tcp header none, tls without sni or host",
         fixtures::nodeJson("vmess", "N", "v.example.com", 443, {{"type", "none"}, {"tls", "tls"}}),
         Json{{"type", "vmess"},
              {"tag", "N"},
              {"server", "v.example.com"},
              {"server_port", 443},
              {"uuid", id},
              {"alter_id", 0},
              {"security", "auto"},
              {"domain_resolver", "dns-local"},
              {"tls", {{"enabled", true}, {"server_name", "v.example.com"}}}}},
        {"vmess values of other JSON types are written as they came",
         fixtures::nodeJson("vmess", "N", "v.example.com", 443, {{"net", "h2"}, {"host", {"a.example", "b.example"}}}),
         Json{{"type", "vmess"},
              {"tag", "N"},
              {"server", "v.example.com"},
              {"server_port", 443},
              {"uuid", id},
              {"alter_id", 0},
              {"security", "auto"},
              {"domain_resolver", "dns-local"},
              {"transport", {{"type", "http"}, {"host", {"a.example", "b.example"}}, {"path", "/"}}}}},
        {"vmess record alterId wins, port as text",
         Json{{"protocol", "VMess"},
              {"name", "N"},
              {"address", "v.example.com"},
              {"port", "8443"},
              {"uuid", id},
              {"alterId", 4},
              {"rawConfig", {{"aid", 1}, {"net", "grpc"}, {"serviceName", "svc"}, {"path", "p"}}}},
         Json{{"type", "vmess"},
              {"tag", "N"},
              {"server", "v.example.com"},
              {"server_port", 8443},
              {"uuid", id},
              {"alter_id", 4},
              {"security", "auto"},
              {"domain_resolver", "dns-local"},
              {"transport", {{"type", "grpc"}, {"service_name", "p"}}}}},
        {"trojan insecure, password from the user id",
         Json{{"protocol", "trojan"},
              {"name", "N"},
              {"address", "t.example.com"},
              {"port", 443.0},
              {"uuid", "pw"},
              {"rawConfig", {{"sni", "s.example.com"}, {"allowInsecure", true}}}},
         Json{{"type", "trojan"},
              {"tag", "N"},
              {"server", "t.example.com"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", {{"enabled", true}, {"server_name", "s.example.com"}, {"insecure", true}}}}},
        {"trojan with REALITY keeps it, on uTLS",
         fixtures::nodeJson("trojan", "N", "t.example.com", 443,
                            {{"password", "pw"},
                             {"sni", "www.example"},
                             {"security", "reality"},
                             {"pbk", kKey},
                             {"sid", "6ba85179"},
                             {"fp", nullptr}}),
         Json{{"type", "trojan"},
              {"tag", "N"},
              {"server", "t.example.com"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls",
               {{"enabled", true},
                {"server_name", "www.example"},
                {"insecure", false},
                {"utls", utls(true, "chrome")},
                {"reality", reality(kKey, "6ba85179")}}}}},
        {"shadowsocks under its short name, other key names",
         Json{{"protocol", "ss"},
              {"name", "N"},
              {"rawConfig", {{"address", "s.example.com"}, {"port", 8388}, {"cipher", "aes-128-gcm"}}}},
         Json{{"type", "shadowsocks"},
              {"tag", "N"},
              {"server", "s.example.com"},
              {"server_port", 8388},
              {"method", "aes-128-gcm"},
              {"password", ""},
              {"domain_resolver", "dns-local"}}},
        {"shadowsocks simple-obfs goes in under its current name",
         fixtures::nodeJson(
             "shadowsocks",
             "N", "s.example.com", 8388,
             {{"method", "aes-256-gcm"}, {"password", "p"}, {"plugin", "simple-obfs"}, {"plugin_opts", "obfs=http"}}),
         Json{{"type", "shadowsocks"},
              {"tag", "N"},
              {"server", "s.example.com"},
              {"server_port", 8388},
              {"method", "aes-256-gcm"},
              {"password", "p"},
              {"domain_resolver", "dns-local"},
              {"plugin", "obfs-local"},
              {"plugin_opts", "obfs=http"}}},
        {"hysteria2 with empty obfs and auth",
         Json{{"protocol", "hy2"},
              {"name", "N"},
              {"address", "h.example.com"},
              {"port", 443},
              {"rawConfig", {{"auth", "a"}, {"obfs", ""}, {"obfs_password", "x"}}}},
         Json{{"type", "hysteria2"},
              {"tag", "N"},
              {"server", "h.example.com"},
              {"server_port", 443},
              {"password", "a"},
              {"domain_resolver", "dns-local"},
              {"tls", {{"enabled", true}, {"server_name", "h.example.com"}, {"insecure", false}}}}},
        {"hysteria2 obfs password under its link spelling",
         Json{{"protocol", "hysteria2"},
              {"name", "N"},
              {"address", "h.example.com"},
              {"port", 443},
              {"rawConfig", {{"password", "p"}, {"obfs", "salamander"}, {"obfs-password", "y"}}}},
         Json{{"type", "hysteria2"},
              {"tag", "N"},
              {"server", "h.example.com"},
              {"server_port", 443},
              {"password", "p"},
              {"domain_resolver", "dns-local"},
              {"obfs", {{"type", "salamander"}, {"password", "y"}}},
              {"tls", {{"enabled", true}, {"server_name", "h.example.com"}, {"insecure", false}}}}},
        {"hysteria2 obfs without its password writes an empty one",
         Json{{"protocol", "hysteria2"},
              {"name", "N"},
              {"address", "h.example.com"},
              {"port", 443},
              {"rawConfig", {{"password", "p"}, {"obfs", "salamander"}, {"obfs_password", nullptr}}}},
         Json{{"type", "hysteria2"},
              {"tag", "N"},
              {"server", "h.example.com"},
              {"server_port", 443},
              {"password", "p"},
              {"domain_resolver", "dns-local"},
              {"obfs", {{"type", "salamander"}, {"password", ""}}},
              {"tls", {{"enabled", true}, {"server_name", "h.example.com"}, {"insecure", false}}}}},
        {"anytls reality without a fingerprint runs on uTLS as chrome",
         fixtures::nodeJson("anytls", "N", "a.example.com", 443,
                            {{"password", "p"}, {"security", "reality"}, {"pbk", kKey}, {"sid", "01"}}),
         Json{{"type", "anytls"},
              {"tag", "N"},
              {"server", "a.example.com"},
              {"server_port", 443},
              {"password", "p"},
              {"domain_resolver", "dns-local"},
              {"tls",
               {{"enabled", true},
                {"server_name", "a.example.com"},
                {"insecure", false},
                {"alpn", {"h2", "http/1.1"}},
                {"utls", utls(true, "chrome")},
                {"reality", reality(kKey, "01")}}}}},
        {"rawConfig that is not a map",
         Json{{"protocol", "vless"},
              {"name", "N"},
              {"address", "x.example.com"},
              {"port", 1},
              {"uuid", "u"},
              {"rawConfig", "junk"}},
         Json{{"type", "vless"},
              {"tag", "N"},
              {"server", "x.example.com"},
              {"server_port", 1},
              {"uuid", "u"},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"}}},
    };
    for (const OutboundCase& c : cases) {
        // Reading the record through fromJson, as a stored node is, also covers the other protocol
        // spellings: "VMess", "ss" and "hy2" have to be recognised there.
        const auto record = NodeRecord::fromJson(c.record);
        ASSERT_TRUE(record.has_value()) << c.what;
        // One node per document, so its tag stays "N" without a counter.
        const Json doc = build(baseInputs({*record}));
        const Json* out = outboundByTag(doc, "N");
        ASSERT_NE(out, nullptr) << c.what;
        // Compares text because the JSON library treats 443 and 443.0 as equal, while their dumps
        // differ. The text also shows a changed member order.
        EXPECT_EQ(json_text::dump(*out), json_text::dump(c.expected)) << c.what;
    }
    // A map that names no protocol of the six is no record at all.
    EXPECT_FALSE(NodeRecord::fromJson(Json{{"protocol", "tuic"}, {"address", "u.example.com"}}).has_value());
    // A record has to be an object; a bare string is refused in the same way as an unknown
    // protocol.
    EXPECT_FALSE(NodeRecord::fromJson(Json("text")).has_value());
}

// --- nodes the core would refuse ------------------------------------------------------

struct RefusedCase {
    const char* what;
    // All share one name, so that the tests can look for the absence of a single tag.
    NodeRecord node;     // named "Bad"
    const char* reason;  // part of the log line
};

// Builds the list anew on each call, always with the same cases in the same order, so callers may
// take its size separately from its nodes.
std::vector<RefusedCase> refusedCases() {
    // Members in extra are laid over the method and password, so a case can add a plug-in without
    // repeating the rest.
    const auto ss = [](const std::string& method, const std::string& password, Json extra = Json::object()) {
        Json raw{{"method", method}, {"password", password}};
        for (auto it = extra.begin(); it != extra.end(); ++it) raw[it.key()] = it.value();
        return node("shadowsocks", "Bad", "s.example.com", 8388, raw);
    };
    // The two lengths are swapped on purpose below: the 2022 method with aes-128 takes 16 bytes
    // and the one with aes-256 takes 32.
    const std::string key16 = "MTIzNDU2Nzg5MGFiY2RlZg==";                      // 16 bytes
    const std::string key32 = "MTIzNDU2Nzg5MGFiY2RlZjEyMzQ1Njc4OTBhYmNkZWY=";  // 32 bytes
    // The vmess nodes come from links, so their odd values reach the record the way a subscription
    // would bring them. The parser has to accept them, since the list below dereferences each
    // result: refusing them is the builder's task.
    auto vmess70000 = SubscriptionParser::parseNodeUri(
        "vmess://" +
        QByteArray(R"({"ps":"Bad","add":"v.example.com","port":70000,"id":"u"})").toBase64().toStdString());
    auto vmessNoId = SubscriptionParser::parseNodeUri(
        "vmess://" + QByteArray(R"({"ps":"Bad","add":"v.example.com","port":443})").toBase64().toStdString());
    auto vmessNoAddress = SubscriptionParser::parseNodeUri(
        "vmess://" + QByteArray(R"({"ps":"Bad","port":443,"id":"u"})").toBase64().toStdString());
    // "scy" is a number here, where the builder needs text.
    auto vmessNumberSecurity = SubscriptionParser::parseNodeUri(
        "vmess://" + QByteArray(R"({"ps":"Bad","add":"v.example.com","id":"u","scy":1})").toBase64().toStdString());
    auto vmessNumberPath = SubscriptionParser::parseNodeUri(
        "vmess://" +
        QByteArray(R"({"ps":"Bad","add":"v.example.com","id":"u","net":"ws","path":7})").toBase64().toStdString());
    // Each node fails for the one reason given beside it. A multi-user password is split at the
    // colon and each part checked: 16 bytes pass for aes-128, the 32 after them do not. On
    // chacha20 both parts have the right 32 bytes, so only the use of several keys is refused. The
    // unpadded key is key16 without its "==", so padding is required. The long short id has 18
    // hexadecimal digits, two more than the 16 that make 8 bytes.
    return {
        {"vmess port above 65535", *vmess70000, "port 70000 is outside 1-65535"},
        {"vmess port 0", node("vmess", "Bad", "v.example.com", 0), "port 0 is outside 1-65535"},
        {"vmess without a user id", *vmessNoId, "no user id"},
        {"vmess without an address", *vmessNoAddress, "no server address"},
        {"vmess security as a number", *vmessNumberSecurity, "the vmess security is not text"},
        {"vmess ws path as a number", *vmessNumberPath, "a transport member is not text"},
        {"2022 key not Base64", ss("2022-blake3-aes-128-gcm", "not-base64!"), "not Base64 of 16 bytes"},
        {"2022 key of the wrong length", ss("2022-blake3-aes-256-gcm", key16), "not Base64 of 32 bytes"},
        {"2022 user key of the wrong length", ss("2022-blake3-aes-128-gcm", key16 + ":" + key32),
         "not Base64 of 16 bytes"},
        {"2022 key unpadded", ss("2022-blake3-aes-128-gcm", "MTIzNDU2Nzg5MGFiY2RlZg"), "not Base64 of 16 bytes"},
        {"2022 empty key", ss("2022-blake3-aes-128-gcm", ""), "not Base64 of 16 bytes"},
        {"multi-user key on chacha20 2022", ss("2022-blake3-chacha20-poly1305", key32 + ":" + key32),
         "has no multi-user keys"},
        {"unknown method", ss("aes-512-gcm", "p"), "the method aes-512-gcm is unknown"},
        {"unknown plug-in", ss("aes-256-gcm", "p", {{"plugin", "kcptun"}}), "the plug-in kcptun is unknown"},
        {"REALITY key too short", node("vless", "Bad", "r.example.com", 443, {{"security", "reality"}, {"pbk", "K"}}),
         "public key"},
        {"REALITY without a key",
         node("anytls", "Bad", "r.example.com", 443, {{"password", "p"}, {"security", "reality"}}), "public key"},
        {"REALITY short id not hexadecimal",
         node("trojan", "Bad", "r.example.com", 443,
              {{"password", "p"}, {"security", "reality"}, {"pbk", kKey}, {"sid", "xyz1"}, {"fp", nullptr}}),
         "short id"},
        {"REALITY short id too long",
         node("vless", "Bad", "r.example.com", 443,
              {{"security", "reality"}, {"pbk", kKey}, {"sid", "0123456789abcdef01"}}),
         "short id"},
        {"unknown vless flow", node("vless", "Bad", "f.example.com", 443, {{"flow", "xtls-rprx-direct"}}),
         "the flow xtls-rprx-direct is unknown"},
        {"unknown hysteria2 obfuscation",
         node("hysteria2", "Bad", "h.example.com", 443, {{"password", "p"}, {"obfs", "plain"}}),
         "the obfuscation plain is unknown"},
    };
}

// For tests that expect refusals and count their log lines: the console is silenced so these do
// not clutter the test output, and the buffer starts empty.
class SingboxConfigBuilderRefusals : public testing::Test {
protected:
    void SetUp() override {
        // Affects the console only: the lines still reach LogBuffer, where the tests read them.
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
    }
    // The logger is shared by the whole process, so the console has to be switched back on for the
    // tests that follow.
    void TearDown() override { app_logger::appLogger().setConsoleEnabled(true); }
};

TEST_F(SingboxConfigBuilderRefusals, EachKindIsLeftOutWithOneLineNamingNodeAndReason) {
    for (const RefusedCase& c : refusedCases()) {
        SCOPED_TRACE(c.what);
        // SetUp clears the buffer once per test, but this loop builds once per case and expects a
        // single line each time.
        LogBuffer::instance().clear();
        // The accepted node shows that a refusal removes one node and not the document. It comes
        // first, so the refused one cannot influence its tag.
        const Json doc = build(baseInputs({named("Good"), c.node}));
        EXPECT_EQ(outboundByTag(doc, "Bad"), nullptr);
        EXPECT_NE(outboundByTag(doc, "Good"), nullptr);
        // A refused node must also vanish from the group's list, or the group would name an
        // outbound that does not exist.
        EXPECT_EQ(strings(doc["outbounds"][1]["outbounds"]), (std::vector<std::string>{"Good"}));
        const auto entries = LogBuffer::instance().entries();
        // Ends the test on an empty log, as entries[0] is read next.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].message.contains(QStringLiteral("[SingboxConfigBuilder] node left out: Bad (")))
            << entries[0].message.toStdString();
        EXPECT_TRUE(entries[0].message.contains(QString::fromUtf8(c.reason))) << entries[0].message.toStdString();
    }
}

TEST_F(SingboxConfigBuilderRefusals, TheCoreAcceptsTheDocumentOfTheNodesThatRemain) {
    // Every refused kind among the golden nodes; their tags stay as if all were there.
    NodeList nodes = fixtures::goldenNodes();
    // Taken before the refused nodes are added: positions below this number are the golden nodes.
    const std::size_t good = nodes.size();
    for (const RefusedCase& c : refusedCases()) nodes.push_back(c.node);
    nodes.push_back(named("Bad"));  // a good node named like the refused ones: "Bad (n)"
    SingboxConfigInputs in = baseInputs(nodes);
    in.showRegionGroups = true;
    in.tun = true;
    in.chainProxies = fixtures::goldenChainProxies();
    // Its detour is the tag of the first refused node, which is never written as an outbound.
    in.chainProxies.push_back(Json{{"name", "Via bad"},
                                   {"type", "socks"},
                                   {"server", "10.0.0.2"},
                                   {"port", 1080},
                                   {"detour", "Bad"},
                                   {"enabled", true}});
    in.routingRules = fixtures::goldenRoutingRules();
    // The core reads the rule sets as it loads the document: the ones the build ships.
    in.dataDirectory = QStringLiteral(TOVRA_RULE_SET_DIR);
    // Replaces the backslash from baseInputs, because this time the paths lead to real files.
    in.pathSeparator = QLatin1Char('/');
    const std::string text = SingboxConfigBuilder::buildConfigForNodes(in);
    // std::nullopt means the check found nothing to complain about.
    EXPECT_EQ(standin_core::checkConfigText(text), std::nullopt);

    const Json doc = json_text::parse(text);
    // Tags come from the full list, refused nodes included, so positions in tags match positions
    // in nodes.
    const QStringList tags = SingboxConfigBuilder::nodeTags(nodes);
    std::vector<std::string> expected;
    // The accepted nodes are the first ones up to good plus the very last, so the expected list
    // leaves out the refused block between them.
    for (std::size_t i = 0; i < good; ++i) expected.push_back(tags[qsizetype(i)].toStdString());
    expected.push_back(tags.back().toStdString());
    EXPECT_EQ(strings(doc["outbounds"][1]["outbounds"]), expected);
    for (const std::string& tag : expected) EXPECT_NE(outboundByTag(doc, tag), nullptr) << tag;
    EXPECT_EQ(outboundByTag(doc, "Bad"), nullptr);
    // Refused nodes use up their tags although they are not written. The 20 of them take "Bad" and
    // "Bad (2)" to "Bad (20)", so the good node at the end becomes "Bad (21)".
    EXPECT_EQ(tags.back().toStdString(), "Bad (" + std::to_string(refusedCases().size() + 1) + ")");
    // A chain proxy whose detour was a refused node goes through the automatic group.
    EXPECT_EQ((*outboundByTag(doc, "Via bad"))["detour"], "自动选择（推荐）");
    // Exactly one line for each refused node: neither the replaced detour nor the extra nodeTags
    // call may log anything.
    EXPECT_EQ(LogBuffer::instance().entries().size(), refusedCases().size());
}

// --- rule sets ------------------------------------------------------------------------

// A rule set the core could not load is left out with the rules that name it, so the core
// still starts; the ones that remain keep their rules.
TEST(SingboxConfigBuilderRuleSets, ARuleSetLeftOutTakesItsRulesAlong) {
    const QStringList both{QStringLiteral("geoip-cn"), QStringLiteral("geosite-cn")};
    // Both sets, each one alone and none. With tun off and on this makes eight documents.
    const QStringList cases[] = {both, {QStringLiteral("geoip-cn")}, {QStringLiteral("geosite-cn")}, {}};
    for (const bool tun : {false, true}) {
        for (const QStringList& usable : cases) {
            const std::string what = usable.join(QLatin1Char('+')).toStdString() + (tun ? " tun" : "");
            // A new directory for each round, removed at its end, so no file from an earlier round
            // can hide a missing one.
            QTemporaryDir dir;
            // Only the usable sets are copied. An entry written for another one would point at a
            // file that is not there, which the core's check at the end would meet.
            for (const QString& tag : usable)
                ASSERT_TRUE(QFile::copy(test_support::shippedRuleSet(tag + QStringLiteral(".srs")),
                                        dir.filePath(tag + QStringLiteral(".srs"))));
            SingboxConfigInputs in = baseInputs(fixtures::goldenNodes());
            in.tun = tun;
            in.routingRules = fixtures::goldenRoutingRules();
            in.dataDirectory = dir.path();
            in.pathSeparator = QLatin1Char('/');
            // Tells the builder which sets may be named; it has to agree with the files copied
            // above.
            in.ruleSets = usable;
            const std::string text = SingboxConfigBuilder::buildConfigForNodes(in);
            const Json doc = json_text::parse(text);

            // The "rule_set" member may be absent when no set is usable, so an empty list takes
            // its place.
            std::set<std::string> entries;
            for (const Json& e : doc["route"].value("rule_set", Json::array()))
                entries.insert(e["tag"].get<std::string>());
            // Within this loop the name hides the named() helper. As a set it counts a tag once,
            // however many rules use it.
            std::set<std::string> named;
            // Both sections can refer to a rule set, and a rule left behind in either would name
            // one that is not defined.
            for (const char* section : {"route", "dns"})
                for (const Json& rule : doc[section]["rules"])
                    if (rule.contains("rule_set")) named.insert(rule["rule_set"].get<std::string>());
            std::set<std::string> expected;
            for (const QString& tag : usable) expected.insert(tag.toStdString());
            // Equality works both ways: no unusable set is left in, and no usable one is lost.
            EXPECT_EQ(entries, expected) << what;
            // A usable set must also be named by at least one rule, so dropping too many rules
            // fails here.
            EXPECT_EQ(named, expected) << what;
            EXPECT_EQ(standin_core::checkConfigText(text), std::nullopt) << what;
        }
    }
}

// --- chain proxies --------------------------------------------------------------------

TEST(SingboxConfigBuilderChains, SkipsClashesAndFallsBackToTheAutoGroup) {
    SingboxConfigInputs in = baseInputs({named("HK 01"), named("Node B")});
    in.showRegionGroups = true;  // "香港优选" is built, "日本优选" is not
    // Starts from a complete, valid entry and lays extra over it, so each case shows only what
    // sets it apart.
    const auto chain = [](const char* name, Json extra) {
        Json entry{{"name", name}, {"type", "socks"}, {"server", "10.0.0.1"}, {"port", 1080}};
        for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
        return entry;
    };
    // Entries are taken in order, and one is dropped if its name is in use or reserved, its port
    // is outside the range, its server is blank or it is disabled. That removes nine of these
    // sixteen. Name and detour are trimmed, so " D " becomes "D", but the password keeps its
    // spaces. A port may be text, and "HTTP" is matched without regard to case. Only a real false
    // disables an entry: the text "false" in H does not.
    in.chainProxies = {
        chain("A", Json::object()),
        chain("A", Json::object()),     // repeats an accepted name
        chain("B", {{"port", 70000}}),  // port out of range
        chain("C", {{"type", "HTTP"}, {"detour", "Node B"}}),
        chain("direct", Json::object()),    // reserved
        chain("节点选择", Json::object()),  // reserved
        chain("HK 01", Json::object()),     // a node tag
        chain("香港优选", Json::object()),  // a built group
        chain("Off", {{"enabled", false}}),
        chain("NoServer", {{"server", "  "}}),
        chain("Zero", {{"port", 0}}),
        chain(" D ", {{"port", "1081"}, {"detour", " 香港优选 "}, {"username", "u"}, {"password", " p "}}),
        chain("E", {{"detour", "日本优选"}}),                 // group not built this time
        chain("F", {{"detour", "A"}}),                        // another chain proxy
        chain("G", {{"detour", "Gone"}, {"type", "vless"}}),  // a node that is gone; unknown type
        chain("H", {{"detour", "block"}, {"enabled", "false"}}),
    };
    const Json doc = build(in);

    // The nodes here are vless, so these two types pick out the chain proxies alone.
    std::vector<std::string> chainTags;
    for (const Json& out : doc["outbounds"])
        if (out["type"] == "socks" || out["type"] == "http") chainTags.push_back(out["tag"]);
    EXPECT_EQ(chainTags, (std::vector<std::string>{"A", "C", "D", "E", "F", "G", "H"}));

    // Without a detour the proxy goes through the automatic group, and without a user name neither
    // credential is written.
    EXPECT_EQ(json_text::dump(*outboundByTag(doc, "A")), (Json{{"type", "socks"},
                                                               {"tag", "A"},
                                                               {"server", "10.0.0.1"},
                                                               {"server_port", 1080},
                                                               {"version", "5"},
                                                               {"detour", "自动选择（推荐）"}})
                                                             .dump());
    // An http outbound has no "version" member; that belongs to socks. Its detour names an
    // existing node and is kept.
    EXPECT_EQ(
        json_text::dump(*outboundByTag(doc, "C")),
        (Json{{"type", "http"}, {"tag", "C"}, {"server", "10.0.0.1"}, {"server_port", 1080}, {"detour", "Node B"}})
            .dump());
    // Shows the trimmed name and detour, the text port turned into the number 1081, and the
    // password with its spaces. The detour holds because this region group is built for "HK 01".
    EXPECT_EQ(json_text::dump(*outboundByTag(doc, "D")), (Json{{"type", "socks"},
                                                               {"tag", "D"},
                                                               {"server", "10.0.0.1"},
                                                               {"server_port", 1081},
                                                               {"version", "5"},
                                                               {"username", "u"},
                                                               {"password", " p "},
                                                               {"detour", "香港优选"}})
                                                             .dump());
    // Four detours that cannot be used: a group without members, another chain proxy even though
    // it exists, a node that is gone, and a reserved tag. The proxy is kept in each case and only
    // its detour is replaced.
    for (const char* tag : {"E", "F", "G", "H"})
        EXPECT_EQ((*outboundByTag(doc, tag))["detour"], "自动选择（推荐）") << tag;
    // A type the builder does not know is written as socks.
    EXPECT_EQ((*outboundByTag(doc, "G"))["type"], "socks");

    // Chain tags come right after the automatic group, before the region groups.
    EXPECT_EQ(strings(doc["outbounds"][0]["outbounds"]),
              (std::vector<std::string>{"自动选择（推荐）", "A", "C", "D", "E", "F", "G", "H", "香港优选", "HK 01",
                                        "Node B"}));
    // Outbounds: selector, auto, groups, chains, nodes.
    EXPECT_EQ(doc["outbounds"][2]["tag"], "香港优选");
    EXPECT_EQ(doc["outbounds"][3]["tag"], "A");

    // With groups off, a detour naming a group falls back.
    in.showRegionGroups = false;
    // The same detour was valid above and changes only because the group is no longer built. The
    // temporary document lives until the comparison is done, so the pointer into it stays valid
    // that long.
    EXPECT_EQ((*outboundByTag(build(in), "D"))["detour"], "自动选择（推荐）");
}

// --- user rules -----------------------------------------------------------------------

TEST(SingboxConfigBuilderRules, ConversionAndSkips) {
    SingboxConfigInputs in = baseInputs({named("N")});
    // Five of these nine become rules. Dropped are the unsupported type "geosite", the value that
    // holds only separators, the entry with enabled false and the one without a type. Values are
    // split at commas and line breaks, and empty parts fall away: "a.com\nb.com,," gives two. The
    // number 42 becomes the text "42", and enabled 0 does not disable, since it is not a boolean.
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
    // One rule for private addresses, the five user rules, then three more that start with the one
    // for global mode. The positions used below depend on this count.
    ASSERT_EQ(rules.size(), 9u);
    // The first matching rule decides, so private addresses go direct before a user rule can claim
    // them.
    EXPECT_EQ(json_text::dump(rules[0]), json_text::dump((Json{{"ip_is_private", true}, {"outbound", "direct"}})));
    // "block" is not written as an outbound but as the reject action.
    EXPECT_EQ(json_text::dump(rules[1]),
              json_text::dump((Json{{"domain_suffix", {"a.com", "b.com"}}, {"action", "reject"}})));
    EXPECT_EQ(json_text::dump(rules[2]), json_text::dump((Json{{"ip_cidr", {"not-a-cidr"}}, {"outbound", "direct"}})));
    // The outbound name is matched exactly: "Direct" with a capital is not "direct", so it falls
    // back to the selector.
    EXPECT_EQ(json_text::dump(rules[3]),
              json_text::dump((Json{{"domain_keyword", {"ads"}}, {"outbound", "节点选择"}})));
    // A missing outbound falls back to the selector too.
    EXPECT_EQ(json_text::dump(rules[4]),
              json_text::dump((Json{{"process_name", {"x.exe"}}, {"outbound", "节点选择"}})));
    EXPECT_EQ(json_text::dump(rules[5]), json_text::dump((Json{{"domain", {"42"}}, {"outbound", "direct"}})));
    // Stands after the user rules, so these still apply while the core is in global mode.
    EXPECT_EQ(json_text::dump(rules[6]), json_text::dump((Json{{"clash_mode", "global"}, {"outbound", "节点选择"}})));
}

}  // namespace
