/*
 * Decodes rule-set files, binary or JSON, and reports the first failure as text, with an empty
 * optional meaning success. The config entry point picks out local sets and hands their paths to
 * the file loader, which chooses a decoder by format. Binary data is inflated whole, then read
 * front to back through one shared cursor; there are no lengths to skip by, so the readers must
 * run in exactly the file's order. They fail by throwing, enclosing readers add the rule's index,
 * and the public decoder turns the exception into its result.
 */
#include "core/rule_set_file.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <QHostAddress>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace standin_core {

namespace {

// A decode failure with the core's wording.
struct Refused {
    // Grows from the inside out, as enclosing rules put their index in front: read rule[0]: read
    // logical rule [2]: EOF.
    std::string cause;
};

// A file larger than this once inflated is not a rule set but a bomb.
constexpr std::size_t kInflatedLimit = std::size_t(512) << 20;

// ---- the zlib stream ----

std::string inflated(const std::string& stream) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Refused{"zlib: cannot start"};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    std::string out;
    int status = Z_OK;
    char chunk[64 * 1024];
    // Output comes in pieces of at most 64 KiB and the limit is tested after each, so a small file
    // that inflates hugely is stopped soon after passing it.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        // Z_OK with a full buffer means more output may follow even when the input is used up.
        // Z_OK with room left and no input means the data ended early.
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        if (out.size() > kInflatedLimit) status = Z_MEM_ERROR;
        // No progress with the input used up: the stream was cut short.
        if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0)) status = Z_BUF_ERROR;
    }
    const std::string message = z.msg ? z.msg : "";
    const uLong inputUsed = z.total_in;
    inflateEnd(&z);
    if (status == Z_STREAM_END) return out;
    if (status == Z_BUF_ERROR) throw Refused{"unexpected EOF"};
    if (status == Z_NEED_DICT) throw Refused{"zlib: invalid dictionary"};
    if (message == "incorrect header check" || message == "unknown compression method" ||
        message == "invalid window size")
        throw Refused{"zlib: invalid header"};
    if (message == "incorrect data check") throw Refused{"zlib: invalid checksum"};
    if (status == Z_MEM_ERROR) throw Refused{"rule set larger than " + std::to_string(kInflatedLimit >> 20) + " MB"};
    throw Refused{"flate: corrupt input before offset " + std::to_string(inputUsed)};
}

// ---- the body ----

class In {
public:
    // Keeps a reference, so the string must outlive the reader.
    explicit In(const std::string& bytes) : m_bytes(bytes) {}

    std::uint8_t byte() {
        need(1);
        return std::uint8_t(m_bytes[m_at++]);
    }
    // Seven bits per byte, lowest group first, with the top bit set on all but the last: AC 02 is
    // 0x2C + (2 << 7) = 300. Running out before the first byte is EOF, later it is unexpected EOF.
    std::uint64_t uvarint() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (m_at >= m_bytes.size()) throw Refused{shift == 0 ? "EOF" : "unexpected EOF"};
            const auto b = std::uint8_t(m_bytes[m_at++]);
            // Nine bytes have filled 63 bits, so the tenth may add only one more.
            if (shift == 63 && b > 1) throw Refused{"binary: varint overflows a 64-bit integer"};
            value |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
            if (shift >= 63) throw Refused{"binary: varint overflows a 64-bit integer"};
        }
    }
    std::uint64_t u64() {
        need(8);
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | std::uint8_t(m_bytes[m_at++]);
        return v;
    }
    std::string bytes(std::uint64_t count) {
        need(count);
        std::string out = m_bytes.substr(m_at, std::size_t(count));
        m_at += std::size_t(count);
        return out;
    }
    // A count of items of at least this many bytes each, checked against what is left.
    std::size_t count(std::size_t itemBytes) {
        const std::uint64_t n = uvarint();
        // Dividing avoids the overflow that n * itemBytes could have, and the check keeps a
        // corrupt count from allocating a huge vector. With 20 bytes left and 8 per item, a count
        // of 2 passes and 3 is refused.
        if (itemBytes && n > (m_bytes.size() - m_at) / itemBytes) throw Refused{"unexpected EOF"};
        return std::size_t(n);
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out(count(1));
        for (std::string& t : out) t = bytes(uvarint());
        return out;
    }
    std::vector<std::uint64_t> words() {
        std::vector<std::uint64_t> out(count(8));
        for (std::uint64_t& w : out) w = u64();
        return out;
    }
    template <typename Int>
    std::vector<int> numbers() {
        std::vector<int> out(count(sizeof(Int)));
        for (int& n : out) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < sizeof(Int); ++i) v = v << 8 | byte();
            n = int(v);
        }
        return out;
    }

private:
    void need(std::uint64_t n) {
        if (n > m_bytes.size() - m_at) throw Refused{m_at == m_bytes.size() ? "EOF" : "unexpected EOF"};
    }
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

// ---- the domain set: a level-order trie ----

bool bitAt(const std::vector<std::uint64_t>& words, std::size_t i) {
    // Bit 0 is the lowest bit of the first word, so bit 70 is bit 6 of words[1]. Past the end,
    // bits read as 0.
    return i / 64 < words.size() && (words[i / 64] >> (i % 64) & 1);
}

// The keys of the trie. Node n's children follow the n-th 1 of the label bitmap, one 0 each;
// the 0 at position p is edge p - n, which leads to node p - n + 1 by labels[p - n].
std::vector<std::string> trieKeys(const std::vector<std::uint64_t>& leaves, const std::vector<std::uint64_t>& bitmap,
                                  const std::string& labels) {
    // Every node but the root is entered by one label, hence one node more than labels. For the
    // keys a and b the labels are ab and the bitmap, from bit 0, is 0 0 1 1 1: the root's two
    // edges and its closing 1, then a 1 for each childless node. That makes starts 0, 3, 4, 5.
    const std::size_t nodes = labels.size() + 1;
    // starts[n]: where node n's children begin, right after the closing 1 of node n - 1.
    std::vector<std::size_t> starts{0};
    std::size_t zeros = 0;
    const std::size_t bits = bitmap.size() * 64;
    std::size_t p = 0;
    for (; p < bits && starts.size() < nodes + 1; ++p) {
        if (bitAt(bitmap, p)) starts.push_back(p + 1);
        else ++zeros;
    }
    // One closing 1 per node and one 0 per label, then nothing but padding.
    if (starts.size() != nodes + 1 || zeros != labels.size()) throw Refused{"invalid domain set"};
    for (; p < bits; ++p)
        if (bitAt(bitmap, p)) throw Refused{"invalid domain set"};

    std::vector<std::string> keys;
    struct Visit {
        std::size_t node;
        std::string key;
    };
    // Depth first with a stack of its own, so a long key costs no call depth. The keys come out
    // unsorted, which suits the callers: one puts them into sets, the other counts them.
    std::vector<Visit> stack{{0, std::string()}};
    std::size_t visited = 0;
    while (!stack.empty()) {
        Visit v = std::move(stack.back());
        stack.pop_back();
        ++visited;
        const bool leaf = bitAt(leaves, v.node);
        if (leaf) keys.push_back(v.key);
        bool children = false;
        for (std::size_t q = starts[v.node]; q < bits && !bitAt(bitmap, q); ++q) {
            const std::size_t edge = q - v.node;
            const std::size_t child = edge + 1;
            if (edge >= labels.size() || child <= v.node) throw Refused{"invalid domain set"};
            stack.push_back({child, v.key + labels[edge]});
            children = true;
        }
        // A node that ends no key and leads nowhere has no place in the trie. This also refuses a
        // trie with no keys at all, where the root is such a node.
        if (!leaf && !children) throw Refused{"invalid domain set"};
        if (visited > nodes) throw Refused{"invalid domain set"};
    }
    if (visited != nodes) throw Refused{"invalid domain set"};
    return keys;
}

std::vector<std::string> readTrie(In& in) {
    in.byte();  // the layout version; the core does not look at it
    const std::vector<std::uint64_t> leaves = in.words();
    const std::vector<std::uint64_t> bitmap = in.words();
    const std::string labels = in.bytes(in.count(1));
    return trieKeys(leaves, bitmap, labels);
}

// Keys are stored back to front, which lets names with a common ending share a path: moc.a becomes
// a.com. Whole UTF-8 characters are moved, since turning single bytes around would break the
// multi-byte ones.
std::string reversed(const std::string& key) {
    std::vector<std::string> points;
    for (std::size_t i = 0; i < key.size();) {
        std::size_t n = 1;
        const auto lead = static_cast<unsigned char>(key[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        n = std::min(n, key.size() - i);
        points.push_back(key.substr(i, n));
        i += n;
    }
    std::string out;
    for (auto it = points.rbegin(); it != points.rend(); ++it) out += *it;
    return out;
}

// The lists a domain set was made from: a key ending "\n" is a name with its subdomains, one
// ending "\r" a dotted suffix (with the name itself as a separate key in version 1 files).
void readDomainSet(In& in, DecodedRule& rule) {
    std::set<std::string> names;
    std::set<std::string> dotted;
    std::set<std::string> suffixes;
    for (const std::string& key : readTrie(in)) {
        const std::string name = reversed(key);
        if (!name.empty() && name.front() == '\r') dotted.insert(name.substr(1));
        else if (!name.empty() && name.front() == '\n') suffixes.insert(name.substr(1));
        else names.insert(name);
    }
    for (const std::string& d : dotted) {
        // A dotted .example.com whose bare example.com was also a key becomes the suffix
        // example.com, and the bare name leaves the exact names. Without that key the suffix keeps
        // its dot. This has to wait until the keys are all in their sets, because the bare name
        // may come after the dotted one.
        if (d.size() > 1 && d.front() == '.' && names.erase(d.substr(1))) suffixes.insert(d.substr(1));
        else suffixes.insert(d);
    }
    rule.domain.assign(names.begin(), names.end());
    rule.domainSuffix.assign(suffixes.begin(), suffixes.end());
}

// ---- the IP set ----

using u128 = unsigned __int128;

u128 valueOf(const std::string& bytes) {
    // Big-endian, and at most 16 bytes fit; readIpSet has already checked for 4 or 16.
    u128 v = 0;
    for (const char c : bytes) v = v << 8 | std::uint8_t(c);
    return v;
}

std::string prefixText(u128 value, int bits, int length) {
    std::array<std::uint8_t, 16> raw{};
    for (int i = 0; i < bits / 8; ++i) raw[std::size_t(i)] = std::uint8_t(value >> (bits - 8 * (i + 1)));
    const QHostAddress address = bits == 32 ? QHostAddress(quint32(value)) : QHostAddress(raw.data());
    return address.toString().toStdString() + "/" + std::to_string(length);
}

// A range as the fewest prefixes that cover exactly it.
void appendPrefixes(u128 from, u128 to, int bits, std::vector<std::string>& out) {
    // All ones in the low n bits (n up to 128).
    const auto lowBits = [](int n) { return n >= 128 ? ~u128(0) : (u128(1) << n) - 1; };
    for (;;) {
        // An IPv4 range from .1 to .4 gives .1/32, then .2/31, then .4/32: .2 is aligned for two
        // addresses and both fit, while .4 is aligned for four but only one is left.
        int size = 0;  // host bits of the largest aligned block that starts at from and fits
        while (size < bits && (from & lowBits(size + 1)) == 0 && to - from >= lowBits(size + 1)) ++size;
        out.push_back(prefixText(from, bits, bits - size));
        const u128 last = from + lowBits(size);
        // Tested before adding 1, because after a range that ends at the highest IPv6 address from
        // would wrap round to 0.
        if (last >= to) return;
        from = last + 1;
    }
}

std::vector<std::string> readIpSet(In& in) {
    if (in.byte() != 1) throw Refused{"invalid argument"};
    // A fixed eight-byte count, not a varint. No memory is reserved from it, and a count that is
    // too large fails at the first missing byte.
    const std::uint64_t ranges = in.u64();
    std::vector<std::string> out;
    bool haveLast = false;
    int lastBits = 0;
    u128 lastTo = 0;
    for (std::uint64_t i = 0; i < ranges; ++i) {
        const std::string from = in.bytes(in.uvarint());
        const std::string to = in.bytes(in.uvarint());
        if ((from.size() != 4 && from.size() != 16) || to.size() != from.size())
            throw Refused{"invalid IP range [" + std::to_string(i) + "]"};
        const int bits = int(from.size() * 8);
        const u128 a = valueOf(from);
        const u128 b = valueOf(to);
        // Sorted and apart, as the core's set keeps them; anything else is not its set.
        if (a > b || (haveLast && bits == lastBits && a <= lastTo) || (haveLast && bits < lastBits))
            throw Refused{"invalid IP range [" + std::to_string(i) + "]"};
        appendPrefixes(a, b, bits, out);
        haveLast = true;
        // Ranges are compared within one address family: going from 32 to 128 bits starts the
        // order afresh, while going back is refused.
        lastBits = bits;
        lastTo = b;
    }
    return out;
}

// ---- rules ----

DecodedRule readRule(In& in, int depth);

// Reads tagged items until 0xFF, which carries the invert flag and is the only regular way out.
// Items have no overall length, so an unknown tag cannot be skipped and fails the rule. Port 80
// alone is 09 01 00 50: tag, count and one 16-bit number.
DecodedRule readDefaultRule(In& in) {
    DecodedRule rule;
    int last = 0;
    for (;;) {
        const int item = in.byte();
        switch (item) {
        case 0:
        case 7:
        case 9:  // query types, source ports, ports
            for (int n : in.numbers<std::uint16_t>()) rule.numbers.push_back(n);
            break;
        case 18:  // network types
            for (int n : in.numbers<std::uint8_t>()) rule.numbers.push_back(n);
            break;
        case 1:
        case 3:
        case 4:
        case 8:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 17:
            for (std::string& t : in.texts()) rule.texts.push_back(std::move(t));
            break;
        case 2: readDomainSet(in, rule); break;
        case 5: rule.sourceIpCidr = readIpSet(in); break;
        case 6: rule.ipCidr = readIpSet(in); break;
        case 16: rule.adGuardKeys = int(readTrie(in).size()); break;
        case 19:
        case 20:  // network is expensive, is constrained: the item alone
            break;
        case 0xFF: rule.invert = in.byte() != 0; return rule;
        default:
            throw Refused{"unknown rule item type: " + std::to_string(item) + ", last type: " + std::to_string(last)};
        }
        last = item;
    }
}

DecodedRule readLogicalRule(In& in, int depth) {
    DecodedRule rule;
    rule.logical = true;
    const int mode = in.byte();
    if (mode == 0) rule.mode = "and";
    else if (mode == 1) rule.mode = "or";
    else throw Refused{"unknown logical mode: " + std::to_string(mode)};
    const std::size_t count = in.count(1);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            // The growing depth lets readRule stop a file that would otherwise use up the call
            // stack: depth 64 still passes, 65 is refused.
            rule.rules.push_back(readRule(in, depth + 1));
        } catch (const Refused& r) {
            throw Refused{"read logical rule [" + std::to_string(i) + "]: " + r.cause};
        }
    }
    rule.invert = in.byte() != 0;
    return rule;
}

DecodedRule readRule(In& in, int depth) {
    // Nested logical rules only ever go a few levels deep; a file that nests without end is bad.
    if (depth > 64) throw Refused{"rules nested too deep"};
    const int type = in.byte();
    if (type == 0) return readDefaultRule(in);
    if (type == 1) return readLogicalRule(in, depth);
    throw Refused{"unknown rule type: " + std::to_string(type)};
}

std::string lowerFirst(std::string text) {
    // System error texts tend to start with a capital, while the messages here go on in lower
    // case. The cast matters because tolower is undefined for most negative char values.
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks the frame only: valid JSON, an object, a known version and a rules array. What the rules
// contain is not examined, and nothing but the error is returned.
std::optional<std::string> decodeSource(const std::string& text) {
    const auto doc = json_text::parseOrDiscarded(text);
    if (doc.is_discarded()) return std::string("decode rule-set source: invalid JSON");
    if (!doc.is_object()) return std::string("decode rule-set source: not an object");
    const auto version = doc.value("version", nlohmann::ordered_json());
    if (!version.is_number_integer() || version.get<int>() < 1 || version.get<int>() > kNewestRuleSetVersion)
        return "unknown rule-set version: " + json_text::dump(version);
    if (!doc.value("rules", nlohmann::ordered_json()).is_array()) return std::string("missing rules");
    return std::nullopt;
}

}  // namespace

// The layout is the three letters SRS, one version byte, then a zlib stream. out may be null, and
// is written only when every rule has decoded, so a failure leaves it as it was.
std::optional<std::string> decodeRuleSet(const std::string& bytes, DecodedRuleSet* out) {
    try {
        if (bytes.size() < 3) throw Refused{bytes.empty() ? "EOF" : "unexpected EOF"};
        if (bytes.compare(0, 3, "SRS") != 0) throw Refused{"invalid sing-box rule-set file"};
        if (bytes.size() < 4) throw Refused{"EOF"};
        const int version = std::uint8_t(bytes[3]);
        if (version > kNewestRuleSetVersion) throw Refused{"unsupported version: " + std::to_string(version)};
        // A zlib stream starts with a two-byte header, so fewer than 4 + 2 bytes cannot hold one.
        if (bytes.size() < 6) throw Refused{"unexpected EOF"};
        const std::string body = inflated(bytes.substr(4));
        In in(body);
        DecodedRuleSet set;
        set.version = version;
        const std::uint64_t count = in.uvarint();
        if (count > body.size()) throw Refused{"unexpected EOF"};
        for (std::uint64_t i = 0; i < count; ++i) {
            try {
                set.rules.push_back(readRule(in, 0));
            } catch (const Refused& r) {
                throw Refused{"read rule[" + std::to_string(i) + "]: " + r.cause};
            }
        }
        if (out) *out = std::move(set);
        return std::nullopt;
    } catch (const Refused& r) {
        return r.cause;
    }
}

std::optional<std::string> loadRuleSetFile(const std::string& path, const std::string& format, DecodedRuleSet* out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "open " + path + ": " + lowerFirst(std::strerror(errno));
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return "read " + path + ": " + lowerFirst(std::strerror(errno));
    std::string kind = format;
    // Without a format the file name decides, and the comparison is case-sensitive.
    if (kind.empty()) kind = endsWith(path, ".srs") ? "binary" : "source";
    if (kind == "binary") return decodeRuleSet(bytes, out);
    if (kind == "source") return decodeSource(bytes);
    return "unknown rule-set format: " + format;
}

// Run for its checks: the decoded sets are not kept, and the first error ends the loop. A config
// without a route object or a rule_set array has nothing to load and passes.
std::optional<std::string> loadConfigRuleSets(const nlohmann::ordered_json& config) {
    const auto route = config.find("route");
    if (route == config.end() || !route->is_object()) return std::nullopt;
    const auto sets = route->find("rule_set");
    if (sets == route->end() || !sets->is_array()) return std::nullopt;
    for (std::size_t i = 0; i < sets->size(); ++i) {
        const auto& entry = (*sets)[i];
        if (!entry.is_object() || entry.value("type", std::string()) != "local") continue;
        const auto path = entry.value("path", nlohmann::ordered_json());
        const auto format = entry.value("format", nlohmann::ordered_json());
        if (!path.is_string()) continue;
        // A format that is no string counts as absent, so the file name decides. The index in the
        // message counts skipped entries too.
        if (const auto cause =
                loadRuleSetFile(path.get<std::string>(), format.is_string() ? format.get<std::string>() : ""))
            return "initialize router: parse rule-set[" + std::to_string(i) + "]: " + *cause;
    }
    return std::nullopt;
}

}  // namespace standin_core
