#include "srs_writer.h"

#include <zlib.h>
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <set>

namespace srs {

namespace {

// Item type bytes of a default rule, as the core numbers them.
enum : std::uint8_t {
    kItemDomain = 2,
    kItemDomainKeyword = 3,
    kItemDomainRegex = 4,
    kItemIpCidr = 6,
    kItemEnd = 0xFF,
};
constexpr std::uint8_t kDefaultRule = 0;
// The layout version of an IP set and of a domain set inside an item.
constexpr std::uint8_t kSetLayout = 1;
// Labels that end a key of the domain trie: a name with all its subdomains (from version 2),
// and a suffix that starts with a dot (its subdomains only).
constexpr char kNameAndSubdomains = '\n';
constexpr char kSubdomainsOnly = '\r';

class Out {
public:
    void byte(std::uint8_t b) { m_bytes.push_back(char(b)); }
    void uvarint(std::uint64_t v) {
        while (v >= 0x80) {
            byte(std::uint8_t(v) | 0x80);
            v >>= 7;
        }
        byte(std::uint8_t(v));
    }
    void u64(std::uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) byte(std::uint8_t(v >> shift));
    }
    void raw(const std::string& bytes) { m_bytes += bytes; }
    // A list of texts: the count, then each text as its length and its bytes.
    void texts(const std::vector<std::string>& list) {
        uvarint(list.size());
        for (const std::string& t : list) {
            uvarint(t.size());
            raw(t);
        }
    }
    void words(const std::vector<std::uint64_t>& list) {
        uvarint(list.size());
        for (std::uint64_t w : list) u64(w);
    }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// ---- domain set ----

// Reversed by code point, so a UTF-8 name stays valid UTF-8 backwards too.
std::string reversed(const std::string& name) {
    std::vector<std::string> points;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t n = 1;
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        n = std::min(n, name.size() - i);
        points.push_back(name.substr(i, n));
        i += n;
    }
    std::string out;
    out.reserve(name.size());
    for (auto it = points.rbegin(); it != points.rend(); ++it) out += *it;
    return out;
}

std::vector<std::string> trieKeys(const std::vector<std::string>& domain, const std::vector<std::string>& suffixes,
                                  bool legacy) {
    std::set<std::string> seen;
    std::vector<std::string> keys;
    for (const std::string& s : suffixes) {
        if (s.empty()) throw Error("empty domain suffix");
        if (!seen.insert(s).second) continue;
        if (s.front() == '.') {
            keys.push_back(reversed(s) + kSubdomainsOnly);
        } else if (legacy) {
            // Version 1 has no label for "the name and below": the name itself, and ".name".
            keys.push_back(reversed(s));
            if (seen.insert("." + s).second) keys.push_back(reversed("." + s) + kSubdomainsOnly);
        } else {
            keys.push_back(reversed(s) + kNameAndSubdomains);
        }
    }
    for (const std::string& d : domain) {
        if (d.empty()) throw Error("empty domain");
        if (seen.insert(d).second) keys.push_back(reversed(d));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void setBit(std::vector<std::uint64_t>& words, std::size_t index) {
    if (words.size() <= index / 64) words.resize(index / 64 + 1, 0);
    words[index / 64] |= std::uint64_t(1) << (index % 64);
}

// The trie of the sorted keys in level order. Node n (the root is 0, the others numbered
// as they are reached) has bit n of the leaves set when a key ends there. The label bitmap
// holds, node after node, a 0 for each child and a closing 1; the labels are the children's
// bytes in the same order, so the e-th 0 of the bitmap is node e + 1, reached by labels[e].
void writeDomainSet(Out& out, const std::vector<std::string>& keys) {
    struct Span {
        std::size_t begin, end, depth;
    };
    std::vector<std::uint64_t> leaves;
    std::vector<std::uint64_t> bitmap;
    std::string labels;
    std::size_t bit = 0;
    std::vector<Span> level{{0, keys.size(), 0}};
    for (std::size_t node = 0; node < level.size(); ++node) {
        Span span = level[node];
        // Sorted keys put the one that ends here first.
        if (span.begin < span.end && keys[span.begin].size() == span.depth) {
            setBit(leaves, node);
            ++span.begin;
        }
        for (std::size_t i = span.begin; i < span.end;) {
            const char label = keys[i][span.depth];
            std::size_t j = i;
            while (j < span.end && keys[j][span.depth] == label) ++j;
            level.push_back({i, j, span.depth + 1});
            labels.push_back(label);
            if (bitmap.size() <= bit / 64) bitmap.resize(bit / 64 + 1, 0);
            ++bit;
            i = j;
        }
        setBit(bitmap, bit++);
    }
    out.byte(kSetLayout);
    out.words(leaves);
    out.words(bitmap);
    out.uvarint(labels.size());
    out.raw(labels);
}

// ---- IP set ----

struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // big-endian; an IPv4 address in the first 4
    std::size_t size() const { return v6 ? 16 : 4; }
    bool operator<(const Address& o) const { return v6 != o.v6 ? !v6 : bytes < o.bytes; }
    bool operator==(const Address& o) const { return v6 == o.v6 && bytes == o.bytes; }
};

struct Range {
    Address from, to;
};

Address parseAddress(const std::string& text) {
    Address a;
    if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) return a;
    a.v6 = true;
    if (inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) return a;
    throw Error("invalid address: " + text);
}

Range parseCidr(const std::string& text) {
    const std::size_t slash = text.find('/');
    const Address base = parseAddress(text.substr(0, slash));
    const int bits = int(base.size() * 8);
    int length = bits;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw Error("invalid prefix: " + text);
        length = std::stoi(digits);
        if (length > bits) throw Error("invalid prefix: " + text);
    }
    Range r{base, base};
    for (int i = length; i < bits; ++i) {
        const auto mask = std::uint8_t(0x80 >> (i % 8));
        r.from.bytes[std::size_t(i / 8)] &= std::uint8_t(~mask);
        r.to.bytes[std::size_t(i / 8)] |= mask;
    }
    return r;
}

// The address right after a, or nothing past the last one.
bool next(Address& a) {
    for (std::size_t i = a.size(); i-- > 0;) {
        if (++a.bytes[i] != 0) return true;
    }
    return false;
}

// Sorted, overlapping and adjacent ranges joined, IPv4 before IPv6.
std::vector<Range> joinedRanges(const std::vector<std::string>& cidrs) {
    std::vector<Range> ranges;
    for (const std::string& c : cidrs) ranges.push_back(parseCidr(c));
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    std::vector<Range> joined;
    for (const Range& r : ranges) {
        if (!joined.empty() && joined.back().to.v6 == r.from.v6) {
            Address after = joined.back().to;
            const bool more = next(after);
            if (!more || !(after < r.from)) {
                if (joined.back().to < r.to) joined.back().to = r.to;
                continue;
            }
        }
        joined.push_back(r);
    }
    return joined;
}

void writeIpSet(Out& out, const std::vector<Range>& ranges) {
    out.byte(kSetLayout);
    out.u64(ranges.size());
    for (const Range& r : ranges) {
        for (const Address* a : {&r.from, &r.to}) {
            out.uvarint(a->size());
            out.raw(std::string(reinterpret_cast<const char*>(a->bytes.data()), a->size()));
        }
    }
}

// ---- rules ----

void writeRule(Out& out, const Rule& rule, std::uint8_t version) {
    out.byte(kDefaultRule);
    if (!rule.domain.empty() || !rule.domainSuffix.empty()) {
        out.byte(kItemDomain);
        writeDomainSet(out, trieKeys(rule.domain, rule.domainSuffix, version == 1));
    }
    if (!rule.domainKeyword.empty()) {
        out.byte(kItemDomainKeyword);
        out.texts(rule.domainKeyword);
    }
    if (!rule.domainRegex.empty()) {
        out.byte(kItemDomainRegex);
        out.texts(rule.domainRegex);
    }
    if (!rule.ipCidr.empty()) {
        out.byte(kItemIpCidr);
        writeIpSet(out, joinedRanges(rule.ipCidr));
    }
    out.byte(kItemEnd);
    out.byte(rule.invert ? 1 : 0);
}

std::string deflated(const std::string& body) {
    uLongf size = compressBound(uLong(body.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                  uLong(body.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw Error("compression failed");
    out.resize(size);
    return out;
}

}  // namespace

std::string writeRuleSet(const std::vector<Rule>& rules, std::uint8_t version) {
    if (version < 1 || version > kNewestVersion) throw Error("unsupported version: " + std::to_string(version));
    Out body;
    body.uvarint(rules.size());
    for (const Rule& rule : rules) writeRule(body, rule, version);
    std::string file = "SRS";
    file.push_back(char(version));
    return file + deflated(body.bytes());
}

}  // namespace srs
