#include "services/singbox/singbox_config_builder.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/json_out.h"
#include "services/singbox/protocols/node_outbound.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {
const app_logger::LogArea kLog("SingboxConfigBuilder");
}  // namespace

namespace {

using Json = nlohmann::ordered_json;
using json_out::JsonOut;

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

// A missing member and a JSON null read the same everywhere here. A plain scan: records
// have a dozen keys, and this runs some twenty times per node.
const Json* get(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (const auto& [name, value] : object.get_ref<const Json::object_t&>())
        if (name.size() == key.size() && std::char_traits<char>::compare(name.data(), key.data(), key.size()) == 0)
            return value.is_null() ? nullptr : &value;
    return nullptr;
}

// An empty map with room for `members`, so building it never regrows.
Json objectOf(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

// Text of a value: texts unchanged, numbers in decimal (443.0 keeps its fraction),
// booleans as true/false; lists and maps as their JSON.
std::string textOf(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return json_text::dump(value, -1, json_text::BadUtf8::replace);
}

std::string textOr(const Json* value, std::string fallback) { return value ? textOf(*value) : std::move(fallback); }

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

// Length of the white-space character at the start of `s` (0 when it is none): ASCII
// blanks and the Unicode separators a name may carry (NEL, NBSP, the U+2000 block, the
// ideographic space of CJK input methods ...).
std::size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) < 0x80) return isSpaceAscii(b(0)) ? 1 : 0;
    if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3) {
        const unsigned c1 = b(1), c2 = b(2);
        if (b(0) == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
        if (b(0) == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;                                            // U+2000..200A, 2028, 2029, 202F
        if (b(0) == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
        if (b(0) == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    }
    return 0;
}

// The white-space character ending `s`, by length (0 when none).
std::size_t spaceBefore(std::string_view s) {
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        if (s.size() >= len && spaceAt(s.substr(s.size() - len)) == len) return len;
    return 0;
}

std::string_view trimmedView(std::string_view s) {
    while (const std::size_t n = spaceAt(s)) s.remove_prefix(n);
    while (const std::size_t n = spaceBefore(s)) s.remove_suffix(n);
    return s;
}

std::string trimmed(std::string text) {
    const std::string_view s = trimmedView(text);
    if (s.size() == text.size()) return text;
    return std::string(s);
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

// The region groups' tests. The table's patterns are alternations of plain words, so they
// run as substring searches over the ASCII-lowered tag: five regular expressions over
// 10,000 tags cost more than the rest of the build. This is also the case-insensitivity of
// an ECMAScript expression without the unicode flag (ASCII letters only fold among
// themselves). A pattern of any other shape keeps its regular expression.
class RegionMatchers {
public:
    RegionMatchers() : m_rowsByPair(65536, 0) {
        static_assert(RegionGroupTable.size() <= 8, "one bit a row");
        for (std::size_t row = 0; row < RegionGroupTable.size(); ++row) {
            const std::string_view pattern = RegionGroupTable[row].pattern;
            Row& r = m_rows[row];
            constexpr std::string_view kSpecial = "\\.*+?[]{}^$()";
            const bool words = pattern.size() >= 2 && pattern.front() == '(' && pattern.back() == ')' &&
                               pattern.substr(1, pattern.size() - 2).find_first_of(kSpecial) == std::string_view::npos;
            if (!words) {
                r.regex.emplace(QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())),
                                QRegularExpression::CaseInsensitiveOption);
                continue;
            }
            const std::string_view inner = pattern.substr(1, pattern.size() - 2);
            for (std::size_t start = 0;;) {
                const std::size_t bar = inner.find('|', start);
                r.words.push_back(asciiLower(std::string(inner.substr(start, bar - start))));
                if (bar == std::string_view::npos) break;
                start = bar + 1;
            }
            for (const std::string& word : r.words) {
                if (word.size() < 2) r.search = true;  // too short for the pair table
                else m_rowsByPair[pairAt(word, 0)] |= static_cast<unsigned char>(1u << row);
            }
        }
    }

    // One bit a row of RegionGroupTable whose pattern the tag matches.
    unsigned matches(const std::string& tag, const std::string& lowered) const {
        const std::string_view text(lowered);
        unsigned found = 0;
        // One pass over the tag for all rows: words are compared only where the two bytes
        // there begin a word of some row, which for CJK words is rare.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            const unsigned rows = m_rowsByPair[pairAt(text, i)] & ~found;
            if (!rows) continue;
            for (std::size_t row = 0; row < RegionGroupTable.size(); ++row) {
                if (!(rows >> row & 1)) continue;
                for (const std::string& word : m_rows[row].words) {
                    if (text.compare(i, word.size(), word) == 0) {
                        found |= 1u << row;
                        break;
                    }
                }
            }
        }
        for (std::size_t row = 0; row < RegionGroupTable.size(); ++row) {
            const Row& r = m_rows[row];
            if (found >> row & 1) continue;
            if (r.regex) {
                if (r.regex->match(QString::fromStdString(tag)).hasMatch()) found |= 1u << row;
            } else if (r.search) {
                for (const std::string& word : r.words)
                    if (text.find(word) != std::string_view::npos) found |= 1u << row;
            }
        }
        return found;
    }

private:
    struct Row {
        std::vector<std::string> words;
        bool search = false;  // a word of one byte or none: plain searches for this row
        std::optional<QRegularExpression> regex;
    };
    static std::size_t pairAt(std::string_view text, std::size_t i) {
        return std::size_t(static_cast<unsigned char>(text[i])) << 8 | static_cast<unsigned char>(text[i + 1]);
    }
    std::array<Row, RegionGroupTable.size()> m_rows;
    std::vector<unsigned char> m_rowsByPair;  // for the first two bytes of a word: its rows
};

const RegionMatchers& regionMatchers() {
    static const RegionMatchers matchers;
    return matchers;
}

// Views into tag strings that outlive the set (the tag list, the constant tables). Open
// addressing in one table: a set of 10,000 tags is one allocation instead of one a tag.
class TagSet {
public:
    void reserve(std::size_t count) {
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        if (size > m_slots.size()) rehash(size);
    }
    // False when the tag was in the set already.
    bool insert(std::string_view tag) {
        if (2 * (m_used + 1) > m_slots.size()) rehash(std::max<std::size_t>(16, 2 * m_slots.size()));
        const std::size_t hash = std::hash<std::string_view>{}(tag);
        Slot& slot = m_slots[slotOf(tag, hash)];
        if (slot.used) return false;
        slot = {tag, hash, true};
        ++m_used;
        return true;
    }
    bool contains(std::string_view tag) const {
        return !m_slots.empty() && m_slots[slotOf(tag, std::hash<std::string_view>{}(tag))].used;
    }
    std::size_t count(std::string_view tag) const { return contains(tag) ? 1 : 0; }

private:
    struct Slot {
        std::string_view tag;
        std::size_t hash = 0;
        bool used = false;
    };
    // The slot that holds the tag, or the free one where it would go.
    std::size_t slotOf(std::string_view tag, std::size_t hash) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.used || (slot.hash == hash && slot.tag == tag)) return i;
        }
    }
    void rehash(std::size_t size) {
        std::vector<Slot> old(size);
        old.swap(m_slots);
        for (const Slot& slot : old)
            if (slot.used) m_slots[slotOf(slot.tag, slot.hash)] = slot;
    }
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

// Node tags, each checked once for what JSON must escape: a tag is written three or four
// times (selector, groups, its outbound), and the check is most of the cost of writing it.
struct NodeTagTexts {
    const std::vector<std::string>& tags;
    std::vector<unsigned char> plain;

    explicit NodeTagTexts(const std::vector<std::string>& list) : tags(list), plain(list.size()) {
        for (std::size_t i = 0; i < list.size(); ++i) plain[i] = json_out::PrettyWriter::plain(list[i]);
    }
    void write(JsonOut& w, std::size_t i) const {
        if (plain[i]) w.plainValue(tags[i]);
        else w.value(tags[i]);
    }
};

void writeUrlTestGroup(JsonOut& w, std::string_view tag, const NodeTagTexts& texts,
                       const std::vector<std::size_t>& members, bool interruptExisting) {
    w.beginObject();
    w.member("type", "urltest");
    w.member("tag", tag);
    w.key("outbounds");
    w.beginArray();
    for (const std::size_t m : members) texts.write(w, m);
    w.endArray();
    w.member("url", LatencyProbeUrl);
    w.member("interval", "10m");
    w.member("tolerance", 150);
    w.member("idle_timeout", "30m");
    w.member("interrupt_exist_connections", interruptExisting);
    w.endObject();
}
Json dnsServer(const char* type, const char* tag) {
    Json server = Json::object();
    server["type"] = type;
    server["tag"] = tag;
    return server;
}

Json dnsSection(bool tun, bool geosite) {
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
    if (geosite) rules.push_back({{"rule_set", "geosite-cn"}, {"server", "dns-local"}, {"strategy", "ipv4_only"}});
    if (tun) {
        // Connectivity checks, time sync and console matchmaking must resolve to real
        // addresses: a fake-IP answer makes the OS report "no internet" and breaks NAT probes.
        Json rule = Json::object();
        rule["domain"] = {"www.msftconnecttest.com", "www.msftncsi.com", "time.windows.com"};
        rule["domain_suffix"] = {".lan",         ".local",       "msftconnecttest.com", "msftncsi.com",
                                 "pool.ntp.org", "xboxlive.com", "nintendo.net",        "stun.playstation.net"};
        rule["domain_regex"] = {"^stun\\..+"};
        rule["server"] = "dns-local";
        rule["strategy"] = "ipv4_only";
        rules.push_back(std::move(rule));
        rules.push_back({{"query_type", {"HTTPS", "SVCB"}}, {"action", "reject"}});
        rules.push_back({{"query_type", {"A", "AAAA"}}, {"server", "dns-fakeip"}, {"strategy", "ipv4_only"}});
    }

    Json dns = Json::object();
    dns["servers"] = std::move(servers);
    dns["rules"] = std::move(rules);
    dns["final"] = "dns-local";
    dns["strategy"] = "prefer_ipv4";
    return dns;
}

// The tags chain proxies may not take and may use as detours: the automatic group, the
// region groups built this time and the tags of the nodes in the document. Reuses the set
// of tags handed out, which also holds the reserved tags and every region tag, and the
// tags of the nodes left out, so those are told apart here.
struct TakenTags {
    const TagSet& handedOut;
    const TagSet& leftOut;
    const std::vector<std::string_view>& builtGroups;

    bool contains(std::string_view tag) const {
        if (tag == AutoSelectTag) return true;
        for (std::string_view g : builtGroups)
            if (g == tag) return true;
        if (tag == SelectorTag || tag == "direct" || tag == "block") return false;
        for (const RegionGroup& row : RegionGroupTable)
            if (row.tag == tag) return false;
        return handedOut.count(tag) > 0 && leftOut.count(tag) == 0;
    }
};

// Upstream proxies reached through a detour; names that clash with anything the selector
// already lists are refused, and a detour that resolves nowhere falls back to the auto group.
std::pair<std::vector<Json>, std::vector<std::string>> buildChainProxyOutbounds(const JsonList& entries,
                                                                                const TakenTags& taken) {
    std::vector<Json> outbounds;
    std::vector<std::string> names;
    std::unordered_set<std::string> accepted;
    for (const Json& entry : entries) {
        const Json* enabled = get(entry, "enabled");
        if (enabled && enabled->is_boolean() && !enabled->get<bool>()) continue;
        std::string name = trimmed(textOr(get(entry, "name"), {}));
        std::string server = trimmed(textOr(get(entry, "server"), {}));
        const std::int64_t port = integerOr(get(entry, "port"), 0);
        if (name.empty() || server.empty() || port < 1 || port > 65535) continue;
        if (accepted.count(name) || taken.contains(name) || name == kSelector || name == "direct" || name == "block")
            continue;
        accepted.insert(name);

        const bool http = asciiLower(textOr(get(entry, "type"), "socks")) == "http";
        std::string detour = trimmed(textOr(get(entry, "detour"), {}));
        if (!taken.contains(detour)) detour = kAutoSelect;
        const std::string username = textOr(get(entry, "username"), {});
        const std::string password = textOr(get(entry, "password"), {});

        Json out = objectOf(8);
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

std::vector<Json> buildCustomRouteRules(const JsonList& entries) {
    static const std::unordered_set<std::string> kTypes = {"domain",  "domain_suffix", "domain_keyword",
                                                           "ip_cidr", "process_name",  "package_name"};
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
        if (outbound == "block") rule["action"] = "reject";
        else if (outbound == "direct") rule["outbound"] = "direct";
        else rule["outbound"] = kSelector;
        rules.push_back(std::move(rule));
    }
    return rules;
}

Json ruleSetEntry(std::string_view tag, std::string_view fileName, const QString& dataDirectory, QChar separator) {
    Json entry = Json::object();
    entry["tag"] = std::string(tag);
    entry["type"] = "local";
    entry["format"] = "binary";
    entry["path"] = joinPath(dataDirectory, separator, fileName);
    return entry;
}

std::string baseTag(const NodeRecord& node, std::size_t index) {
    const std::string_view name = trimmedView(node.name);
    if (!name.empty()) return std::string(name);
    return asciiUpper(std::string(nodeProtocolName(node.protocol()))) + "-" + std::string(trimmedView(node.address)) +
           "-" + std::to_string(index);
}

// `takenOut` receives the set of every tag handed out plus the reserved and region tags;
// its views point into the returned list, which keeps them valid when moved.
std::vector<std::string> nodeTagsUtf8(const NodeList& nodes, TagSet* takenOut = nullptr) {
    // Reserved up front so the views in `taken` stay valid while the list grows.
    std::vector<std::string> tags;
    tags.reserve(nodes.size());
    TagSet taken;
    taken.reserve(nodes.size() + 16);
    for (std::string_view tag : ReservedOutboundTags) taken.insert(tag);
    for (const RegionGroup& row : RegionGroupTable) taken.insert(row.tag);

    // Where the counter of each base tag stopped: later nodes with the same base would walk
    // past exactly those taken candidates again, so resuming there gives the same tags
    // without going quadratic on subscriptions full of identical names.
    std::unordered_map<std::string, int> nextCounter;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        tags.push_back(baseTag(nodes[i], i));
        if (taken.insert(tags.back())) continue;
        const std::string base = std::move(tags.back());
        tags.pop_back();
        int& counter = nextCounter.try_emplace(base, 2).first->second;
        std::string candidate;
        candidate.reserve(base.size() + 16);
        do {
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, counter).ptr;
            candidate.assign(base).append(" (").append(digits, end).append(")");
            ++counter;
        } while (taken.count(candidate));
        tags.push_back(std::move(candidate));
        taken.insert(tags.back());
    }
    if (takenOut) *takenOut = std::move(taken);
    return tags;
}

}  // namespace

QStringList SingboxConfigBuilder::nodeTags(const NodeList& nodes) {
    QStringList tags;
    tags.reserve(static_cast<qsizetype>(nodes.size()));
    for (const std::string& tag : nodeTagsUtf8(nodes)) tags.push_back(QString::fromStdString(tag));
    return tags;
}

QString SingboxConfigBuilder::nodeTag(const NodeRecord& node, int index) {
    return QString::fromStdString(baseTag(node, static_cast<std::size_t>(index < 0 ? 0 : index)));
}

std::string SingboxConfigBuilder::buildConfigForNodes(const SingboxConfigInputs& in) {
    const bool tun = in.tun;
    // The text's room is taken before anything else: the working lists below are freed
    // before the text is, and taken after it they never split the room a previous text
    // left, so a later build finds that room whole instead of growing the heap anew (fresh
    // pages, which the kernel must first hand out) while the allocator gives back the old.
    std::string text;
    text.reserve(8192 + in.nodes.size() * 640);
    // Tags are given over the whole list, so a node keeps its tag whichever others are
    // left out (the selection the user saved names it by that tag).
    TagSet handedOut;
    const std::vector<std::string> tags = nodeTagsUtf8(in.nodes, &handedOut);

    // One outbound the core cannot load makes it refuse the whole document, so such nodes are
    // left out and everything else is built from the nodes that remain.
    std::vector<std::size_t> kept;
    kept.reserve(in.nodes.size());
    TagSet leftOut;
    for (std::size_t i = 0; i < in.nodes.size(); ++i) {
        if (const auto fault = node_outbound::fault(in.nodes[i])) {
            kLog.warning(QStringLiteral("node left out: ") + QString::fromStdString(tags[i]) + QStringLiteral(" (") +
                         QString::fromStdString(*fault) + QStringLiteral(")"));
            leftOut.insert(tags[i]);
            continue;
        }
        kept.push_back(i);
    }

    // Region groups: members in node order, a group only when something matches.
    std::vector<std::string_view> groupTags;
    std::vector<std::vector<std::size_t>> groupMembers;
    if (in.showRegionGroups) {
        const auto& matchers = regionMatchers();
        std::vector<std::vector<std::size_t>> rows(RegionGroupTable.size());
        std::string lowered;
        for (const std::size_t i : kept) {
            const std::string& tag = tags[i];
            lowered.assign(tag);
            for (char& c : lowered)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const unsigned found = matchers.matches(tag, lowered);
            for (std::size_t row = 0; row < RegionGroupTable.size(); ++row)
                if (found >> row & 1) rows[row].push_back(i);
        }
        for (std::size_t row = 0; row < RegionGroupTable.size(); ++row) {
            if (rows[row].empty()) continue;
            groupTags.push_back(RegionGroupTable[row].tag);
            groupMembers.push_back(std::move(rows[row]));
        }
    }

    const TakenTags taken{handedOut, leftOut, groupTags};
    const NodeTagTexts tagTexts(tags);
    const auto [chainOutbounds, chainTags] = buildChainProxyOutbounds(in.chainProxies, taken);

    JsonOut w(text);
    w.beginObject();
    w.member("log", Json{{"level", "warn"}});
    w.member("ntp", Json{{"enabled", true}, {"server", kNtpServer}, {"server_port", 123}, {"interval", "30m"}});

    const QChar sep = in.pathSeparator;
    const std::string cachePath =
        in.cachePath ? in.cachePath->toStdString() : joinPath(in.dataDirectory, sep, "cache.db");
    const QString secret = in.clashSecret.isEmpty() ? clash_secret::current() : in.clashSecret;
    Json experimental = Json::object();
    experimental["cache_file"] = {{"enabled", true}, {"path", cachePath}, {"store_fakeip", true}};
    experimental["clash_api"] = {{"external_controller", "127.0.0.1:" + std::to_string(in.clashApiPort)},
                                 {"secret", secret.toStdString()}};
    if (!in.routingMode.isEmpty()) experimental["clash_api"]["default_mode"] = in.routingMode.toStdString();
    w.member("experimental", experimental);

    const bool geoip = in.ruleSets.contains(QStringLiteral("geoip-cn"));
    const bool geosite = in.ruleSets.contains(QStringLiteral("geosite-cn"));
    w.member("dns", dnsSection(tun, geosite));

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
    w.member("inbounds", inbounds);

    w.key("outbounds");
    w.beginArray();
    {
        w.beginObject();
        w.member("type", "selector");
        w.member("tag", SelectorTag);
        w.key("outbounds");
        w.beginArray();
        w.value(AutoSelectTag);
        for (const std::string& t : chainTags) w.value(t);
        for (std::string_view t : groupTags) w.value(t);
        for (const std::size_t i : kept) tagTexts.write(w, i);
        w.endArray();
        w.member("interrupt_exist_connections", true);
        w.endObject();
    }
    writeUrlTestGroup(w, AutoSelectTag, tagTexts, kept, true);
    for (std::size_t g = 0; g < groupTags.size(); ++g)
        writeUrlTestGroup(w, groupTags[g], tagTexts, groupMembers[g], false);
    for (const Json& chain : chainOutbounds) w.value(chain);
    for (const std::size_t i : kept) node_outbound::write(w, in.nodes[i], tags[i]);
    w.value(Json{{"type", "direct"}, {"tag", "direct"}});
    w.value(Json{{"type", "block"}, {"tag", "block"}});
    w.endArray();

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
    if (geosite) rules.push_back({{"rule_set", "geosite-cn"}, {"outbound", "direct"}});
    if (geoip) rules.push_back({{"rule_set", "geoip-cn"}, {"outbound", "direct"}});
    route["rules"] = std::move(rules);
    Json ruleSets = Json::array();
    if (geoip) ruleSets.push_back(ruleSetEntry("geoip-cn", "geoip-cn.srs", in.dataDirectory, sep));
    if (geosite) ruleSets.push_back(ruleSetEntry("geosite-cn", "geosite-cn.srs", in.dataDirectory, sep));
    if (!ruleSets.empty()) route["rule_set"] = std::move(ruleSets);
    w.member("route", route);
    w.endObject();
    w.finish();
    return text;
}
