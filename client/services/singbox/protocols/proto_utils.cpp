#include "proto_utils.h"

#include "models/json_text.h"
#include "share_uri.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOVRA_WITH_AVX2 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr signed char kBad = -1;

constexpr std::array<signed char, 256> makeBase64Table() {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = kBad;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    // The URL-safe alphabet reads as the standard one.
    t[static_cast<unsigned char>('-')] = 62;
    t[static_cast<unsigned char>('_')] = 63;
    return t;
}
constexpr auto kBase64 = makeBase64Table();

// The value of a character already moved to its place in a group of four (first character
// highest), or kBase64Bad for a character outside the alphabet.
constexpr std::uint32_t kBase64Bad = 1u << 24;
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeShiftedTables() {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int position = 0; position < 4; ++position) {
        for (int c = 0; c < 256; ++c) {
            const int v = kBase64[std::size_t(c)];
            tables[std::size_t(position)][std::size_t(c)] =
                v < 0 ? kBase64Bad : std::uint32_t(v) << (18 - 6 * position);
        }
    }
    return tables;
}
constexpr auto kBase64Shifted = makeShiftedTables();

#ifdef TOVRA_WITH_AVX2
// Blocks of 32 characters at once where the processor has AVX2 (checked once, at run time):
// each character's value by the range it falls in, then each group's four values packed to
// its three bytes, 24 bytes a block. Reads `blocks` blocks from `in` and writes 24 bytes a
// block to `out`, which has room for 8 more; false when a character is in neither alphabet.
// `high` is set when a byte written has its top bit set.
bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#define TOVRA_AVX2 __attribute__((target("avx2")))

TOVRA_AVX2 inline __m256i all(char c) { return _mm256_set1_epi8(c); }

// The characters from `first` to `last`. Signed compares: bytes from 0x80 up are negative
// and fall in no range.
TOVRA_AVX2 inline __m256i within(__m256i c, char first, char last) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, all(char(first - 1))), _mm256_cmpgt_epi8(all(char(last + 1)), c));
}

TOVRA_AVX2 bool decodeBase64Blocks(const unsigned char* in, size_t blocks, unsigned char* out, bool& high) {
    // Per 128-bit half: the three bytes of each group, highest first; then the halves' twelve
    // bytes side by side.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                           9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 3);
    __m256i bad = _mm256_setzero_si256();
    __m256i seen = _mm256_setzero_si256();
    for (size_t b = 0; b < blocks; ++b, in += 32, out += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i upper = within(c, 'A', 'Z');
        const __m256i lower = within(c, 'a', 'z');
        const __m256i digit = within(c, '0', '9');
        const __m256i v62 = _mm256_or_si256(_mm256_cmpeq_epi8(c, all('+')), _mm256_cmpeq_epi8(c, all('-')));
        const __m256i v63 = _mm256_or_si256(_mm256_cmpeq_epi8(c, all('/')), _mm256_cmpeq_epi8(c, all('_')));
        __m256i offset = _mm256_and_si256(upper, all(char(-'A')));
        offset = _mm256_or_si256(offset, _mm256_and_si256(lower, all(char(26 - 'a'))));
        offset = _mm256_or_si256(offset, _mm256_and_si256(digit, all(char(52 - '0'))));
        __m256i values = _mm256_add_epi8(c, offset);
        values = _mm256_blendv_epi8(values, all(62), v62);
        values = _mm256_blendv_epi8(values, all(63), v63);
        const __m256i valid =
            _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(v62, v63)));
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(valid, _mm256_set1_epi8(-1)));
        // Four 6-bit values to 24 bits: pairs to 12 bits, then the two halves of each group.
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), halves);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        seen = _mm256_or_si256(seen, bytes);
    }
    if (_mm256_movemask_epi8(bad) != 0) return false;
    high = high || _mm256_movemask_epi8(seen) != 0;
    return true;
}

// Where the first byte with its top bit set is, from `from` on, a block of 32 at a time; the
// start of the last part shorter than a block when there is none before it.
TOVRA_AVX2 size_t asciiRunEnd(const unsigned char* s, size_t from, size_t n) {
    while (from + 32 <= n) {
        const auto mask =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + from))));
        if (mask != 0) return from + static_cast<size_t>(__builtin_ctz(mask));
        from += 32;
    }
    return from;
}

TOVRA_AVX2 size_t countOfAvx2(const char* s, size_t n, char byte, size_t& done) {
    const __m256i wanted = all(byte);
    size_t count = 0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        count += static_cast<size_t>(
            __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, wanted)))));
    }
    done = i;
    return count;
}
#undef TOVRA_AVX2
#endif

constexpr std::array<signed char, 256> makeHexTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 10; ++i) t[std::size_t('0' + i)] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t[std::size_t('a' + i)] = static_cast<signed char>(10 + i);
        t[std::size_t('A' + i)] = static_cast<signed char>(10 + i);
    }
    return t;
}
constexpr auto kHexValue = makeHexTable();

int hexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

const char kHex[] = "0123456789ABCDEF";

// Which bytes an encoding keeps as they are: letters, digits and the given marks.
constexpr std::array<bool, 256> makeKeepTable(std::string_view marks) {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[std::size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char c : marks) table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr auto kComponentKeeps = makeKeepTable("-_.!~*'()");
constexpr auto kFormKeeps = makeKeepTable("-._~");

void appendKeeping(std::string& out, std::string_view text, const std::array<bool, 256>& keep, bool spaceAsPlus) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // Most texts are kept whole (host names, flags): such a run goes in at once.
    const char* run = p;
    while (run < end && keep[static_cast<unsigned char>(*run)]) ++run;
    out.append(p, size_t(run - p));
    if (run == end) return;
    // The rest at most three bytes each; written through a pointer, then cut to length.
    const size_t start = out.size();
    out.resize(start + size_t(end - run) * 3);
    char* o = out.data() + start;
    for (p = run; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (keep[c]) {
            *o++ = static_cast<char>(c);
        } else if (spaceAsPlus && c == ' ') {
            *o++ = '+';
        } else {
            *o++ = '%';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 15];
        }
    }
    out.resize(size_t(o - out.data()));
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Two output characters for each 12 bits of input: half the lookups of one per 6 bits.
using Base64Pairs = std::array<std::array<char, 2>, 4096>;
constexpr Base64Pairs makePairs(const char* alphabet) {
    Base64Pairs pairs{};
    for (unsigned v = 0; v < 4096; ++v) pairs[v] = {alphabet[v >> 6], alphabet[v & 63]};
    return pairs;
}

// Appends the Base64 of `bytes` to `out`.
void appendBase64(std::string& out, std::string_view bytes, const char* alphabet, const Base64Pairs& pairs, bool pad) {
    const size_t whole = bytes.size() / 3;
    const size_t rest = bytes.size() - whole * 3;
    const size_t start = out.size();
    out.resize(start + whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data() + start;
    for (size_t g = 0; g < whole; ++g, in += 3) {
        const unsigned v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
        std::memcpy(o, pairs[v >> 12].data(), 2);
        std::memcpy(o + 2, pairs[v & 4095].data(), 2);
        o += 4;
    }
    if (rest > 0) {
        const unsigned v = (unsigned(in[0]) << 16) | (rest == 2 ? unsigned(in[1]) << 8 : 0u);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        if (rest == 2) *o++ = alphabet[(v >> 6) & 63];
        if (pad) {
            if (rest == 1) *o++ = '=';
            *o++ = '=';
        }
    }
}

}  // namespace

// ---- QueryMap / QueryParams ----

QueryMap::Entry* QueryMap::findEntry(std::string_view key) {
    for (size_t i = 0; i < size(); ++i) {
        Entry& e = i < kInline ? m_inline[i] : m_more[i - kInline];
        if (e.first.size() == key.size() && e.first[0] == key[0] && e.first == key) return &e;
    }
    return nullptr;
}

void QueryMap::set(std::string_view key, std::string value) {
    if (Entry* e = findEntry(key)) {
        e->second = std::move(value);
    } else if (m_count < kInline) {
        m_inline[m_count++] = Entry(key, std::move(value));
    } else {
        m_more.emplace_back(key, std::move(value));
    }
}

void QueryMap::set(std::string_view key, const JsonValue& value) { set(key, ProtoUtils::textOf(&value)); }

const std::string* QueryMap::find(std::string_view key) const {
    for (size_t i = 0; i < size(); ++i) {
        const Entry& e = entry(i);
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

namespace {

// What a character is to the query splitter: nothing special, or one of these.
constexpr unsigned char kAmpersand = 1, kEquals = 2, kEscape = 3;  // kEscape: "%" or "+"
constexpr std::array<unsigned char, 256> makeQueryTable() {
    std::array<unsigned char, 256> t{};
    t[static_cast<unsigned char>('&')] = kAmpersand;
    t[static_cast<unsigned char>('=')] = kEquals;
    t[static_cast<unsigned char>('%')] = kEscape;
    t[static_cast<unsigned char>('+')] = kEscape;
    return t;
}
constexpr auto kQueryChar = makeQueryTable();

}  // namespace

QueryParams::Part& QueryParams::add() { return m_count < kInline ? m_inline[m_count++] : m_more.emplace_back(); }

namespace {

// The next character at or after `p` that the query splitter looks at ("&", "=", "%" or
// "+"), or `end`. Values run to dozens of plain characters (keys, ids, host names), which are
// passed sixteen at a time.
const char* nextQueryMark(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i plus = _mm_set1_epi8('+');
    while (end - p >= 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, ampersand), _mm_cmpeq_epi8(c, equals)),
                                           _mm_or_si128(_mm_cmpeq_epi8(c, percent), _mm_cmpeq_epi8(c, plus)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(marks));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < end && kQueryChar[static_cast<unsigned char>(*p)] == 0) ++p;
    return p;
}

}  // namespace

bool QueryParams::parse(std::string_view query, bool strictEscapes, QueryParams& params) {
    const char* p = query.data();
    const char* const end = p + query.size();
    while (p <= end) {
        // One part: up to the next "&", split at its first "="; escapes are noted on the way
        // so that only parts that have them are decoded.
        const char* partEnd = p;
        const char* eq = nullptr;
        bool keyEscaped = false;
        bool valueEscaped = false;
        while ((partEnd = nextQueryMark(partEnd, end)) < end) {
            const unsigned char kind = kQueryChar[static_cast<unsigned char>(*partEnd)];
            if (kind == kAmpersand) break;
            if (kind == kEquals) {
                if (!eq) eq = partEnd;
            } else {
                (eq ? valueEscaped : keyEscaped) = true;
            }
            ++partEnd;
        }
        const std::string_view part(p, size_t(partEnd - p));
        p = partEnd + 1;
        if (part.empty() || eq == part.data()) continue;
        // Filled in its place: a part is refused only with the whole query.
        Part& entry = params.add();
        const std::string_view key = eq ? std::string_view(part.data(), size_t(eq - part.data())) : part;
        if (keyEscaped) {
            auto decoded = ProtoUtils::percentDecode(key, true, strictEscapes);
            if (!decoded) return false;
            params.m_decodedKeys.push_front(std::move(*decoded));
            entry.key = params.m_decodedKeys.front();
        } else {
            entry.key = key;
        }
        params.m_keyBits |= keyBit(entry.key);
        entry.plain = !valueEscaped;
        entry.decodedAt = 0;
        entry.decodedSize = 0;
        if (!eq) {
            entry.value = {};
            continue;
        }
        entry.value = std::string_view(eq + 1, size_t(partEnd - eq - 1));
        if (valueEscaped) {
            // Decoded once, here, straight after the values decoded before it: a query whose
            // escapes do not decode is refused whole.
            thread_local std::string scratch;
            if (!ProtoUtils::percentDecodeTo(entry.value, true, strictEscapes, scratch)) return false;
            entry.decodedAt = static_cast<std::uint32_t>(params.m_decoded.size());
            entry.decodedSize = static_cast<std::uint32_t>(scratch.size());
            params.m_decoded += scratch;
        }
    }
    return true;
}

namespace {

bool sameBytes(const char* a, const char* b, size_t n);

// Keys are a few letters: the first letter settles most comparisons, the rest without a call.
bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && sameBytes(a.data(), b.data(), a.size())));
}

}  // namespace

const QueryParams::Part* QueryParams::find(std::string_view key) const {
    if ((m_keyBits & keyBit(key)) == 0) return nullptr;
    for (auto it = m_more.rbegin(); it != m_more.rend(); ++it)
        if (sameKey(it->key, key)) return &*it;
    for (size_t i = m_count; i-- > 0;)
        if (sameKey(m_inline[i].key, key)) return &m_inline[i];
    return nullptr;
}

NodeTextOpt QueryParams::get(std::string_view key, NodeTextStore& texts) const {
    const std::optional<std::string_view> value = view(key);
    return value ? NodeTextOpt(texts.text(*value)) : NodeTextOpt();
}

std::optional<std::string_view> QueryParams::view(std::string_view key) const {
    const Part* p = find(key);
    if (!p) return std::nullopt;
    if (p->plain) return p->value;
    return std::string_view(m_decoded).substr(p->decodedAt, p->decodedSize);
}

bool QueryParams::isTrue(std::string_view key) const {
    const std::optional<std::string_view> value = view(key);
    return value && (*value == "1" || *value == "true");
}

bool QueryParams::setFrom(const QueryMap& query) {
    for (size_t i = 0; i < query.size(); ++i) {
        const auto& [key, text] = query.entry(i);
        // Empty values are left out of the written query.
        if (text.empty()) continue;
        if (!ProtoUtils::isUtf8Short(text)) return false;
        Part& part = add();
        part.key = key;
        part.value = text;
        part.plain = true;
        part.decodedAt = 0;
        part.decodedSize = 0;
        m_keyBits |= keyBit(key);
    }
    return true;
}

std::optional<std::string> QueryParams::get(std::string_view key) const {
    const std::optional<std::string_view> value = view(key);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// ---- link parts ----

void QueryParams::clear() {
    m_count = 0;
    m_more.clear();
    m_decodedKeys.clear();
    m_decoded.clear();
    m_keyBits = 0;
}

UriLinkParts& UriLinkParts::scratch() {
    thread_local UriLinkParts parts;
    parts.userInfo.clear();
    parts.host.clear();
    parts.port = 443;
    parts.name.clear();
    parts.query.clear();
    return parts;
}

bool ProtoUtils::readUriLink(std::string_view link, UriLinkParts& parts) {
    thread_local ShareUri uri;
    if (!splitShareUriInto(link, uri) || uri.host.empty() || uri.userInfo.empty()) return false;
    // Escapes in the user information are decoded as everywhere in a URI ("p%40ss" is the
    // password "p@ss"); "+" is not a space there.
    if (!percentDecodeTo(uri.userInfo, false, false, parts.userInfo) || parts.userInfo.empty()) return false;
    parts.host.assign(uri.host);
    parts.port = uri.port.value_or(443);
    // Panels that write names with a form encoder send a space as "+"; every panel encoder
    // escapes a real plus, so "+" in a name is always a space.
    if (uri.hasFragment && !percentDecodeTo(uri.fragment, true, false, parts.name)) return false;
    if (uri.hasQuery && !QueryParams::parse(uri.query, false, parts.query)) return false;
    return true;
}

bool ProtoUtils::readQueryLink(std::string_view link, UriPartsReader reader, NodeRecord& record, NodeTextStore& texts) {
    UriLinkParts& parts = UriLinkParts::scratch();
    if (!readUriLink(link, parts)) return false;
    reader(parts, record, texts);
    return true;
}

// ---- text helpers ----

std::vector<std::string> ProtoUtils::splitAtCommas(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        out.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<std::string_view> ProtoUtils::splitViewsAtCommas(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

NodeTextList ProtoUtils::commaList(const QueryParams& query, std::string_view key, NodeTextStore& texts) {
    const std::optional<std::string_view> value = query.view(key);
    if (!value) return {};
    return texts.list(splitViewsAtCommas(*value));
}

bool ProtoUtils::isWhiteSpaceAt(std::string_view s, size_t pos, size_t* length) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        *length = 1;
        return true;
    }
    if (c < 0x80) return false;
    auto at = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned c1 = at(pos + 1), c2 = at(pos + 2);
    if (c == 0xC2 && (c1 == 0x85 || c1 == 0xA0)) {  // U+0085, U+00A0
        *length = 2;
        return true;
    }
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) {  // U+1680
        *length = 3;
        return true;
    }
    if (c == 0xE2 && c1 == 0x80 &&
        ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {  // U+2000..200A, 2028, 2029, 202F
        *length = 3;
        return true;
    }
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) {  // U+205F
        *length = 3;
        return true;
    }
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) {  // U+3000
        *length = 3;
        return true;
    }
    if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) {  // byte-order mark
        *length = 3;
        return true;
    }
    return false;
}

std::string_view ProtoUtils::trim(std::string_view text) {
    size_t begin = 0;
    size_t len = 0;
    while (begin < text.size() && isWhiteSpaceAt(text, begin, &len)) begin += len;
    size_t end = text.size();
    while (end > begin) {
        // Step back over one UTF-8 sequence and test it.
        size_t p = end - 1;
        while (p > begin && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && end - p < 3) --p;
        if (isWhiteSpaceAt(text, p, &len) && p + len == end) {
            end = p;
        } else {
            break;
        }
    }
    return text.substr(begin, end - begin);
}

size_t ProtoUtils::countOf(std::string_view text, char byte) {
    size_t count = 0;
    size_t i = 0;
#ifdef TOVRA_WITH_AVX2
    if (text.size() >= 64 && haveAvx2()) count = countOfAvx2(text.data(), text.size(), byte, i);
#endif
    for (; i < text.size(); ++i) count += text[i] == byte ? 1 : 0;
    return count;
}

bool ProtoUtils::isUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
#ifdef TOVRA_WITH_AVX2
    // Long texts skip their ASCII runs a block at a time.
    const bool wide = n >= 64 && haveAvx2();
#endif
    while (i < n) {
        const unsigned c = s[i];
#ifdef TOVRA_WITH_AVX2
        if (c < 0x80 && wide && i + 32 <= n) {
            i = asciiRunEnd(s, i, n);
            continue;
        }
#endif
        if (c < 0x80) {
            // ASCII: sixteen or eight bytes at a time while they are all ASCII, else one.
            if (i + 16 <= n) {
                uint64_t w[2];
                std::memcpy(w, s + i, 16);
                if (((w[0] | w[1]) & 0x8080808080808080ULL) == 0) {
                    i += 16;
                    continue;
                }
            }
            if (i + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, s + i, 8);
                if ((w & 0x8080808080808080ULL) == 0) {
                    i += 8;
                    continue;
                }
            }
            ++i;
            continue;
        }
        // A lead byte and the range its second byte must fall in (which excludes overlong
        // forms, surrogates and code points past U+10FFFF); later bytes are 0x80..0xBF.
        unsigned len, low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) low = 0xA0;
            else if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) low = 0x90;
            else if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + len > n) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (unsigned k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> ProtoUtils::percentDecode(std::string_view text, bool plusIsSpace, bool strictEscapes) {
    std::string out;
    if (!percentDecodeTo(text, plusIsSpace, strictEscapes, out)) return std::nullopt;
    return out;
}

bool ProtoUtils::percentDecodeTo(std::string_view text, bool plusIsSpace, bool strictEscapes, std::string& out) {
    // Text without escapes comes back as it was: the input is UTF-8 text already.
    if (!std::memchr(text.data(), '%', text.size()) && !(plusIsSpace && std::memchr(text.data(), '+', text.size()))) {
        out.assign(text);
        return true;
    }
    // Decoding never lengthens a text, so it is written in place of a buffer of its size.
    out.resize(text.size());
    char* o = out.data();
    const char* p = text.data();
    const char* const end = p + text.size();
    unsigned char seen = 0;  // every byte written, OR-ed: its top bit tells of non-ASCII
    while (p < end) {
        const char c = *p;
        if (c == '%' && end - p >= 3) {
            const int h = hexValue(p[1]);
            const int l = hexValue(p[2]);
            if ((h | l) >= 0) {
                const auto byte = static_cast<unsigned char>((h << 4) | l);
                seen |= byte;
                *o++ = static_cast<char>(byte);
                p += 3;
                continue;
            }
        }
        if (c == '%' && strictEscapes) return false;
        seen |= static_cast<unsigned char>(c);
        *o++ = plusIsSpace && c == '+' ? ' ' : c;
        ++p;
    }
    out.resize(size_t(o - out.data()));
    // Decoded bytes must still be UTF-8; a text of ASCII bytes only is.
    return (seen & 0x80) == 0 || isUtf8(out);
}

std::optional<long long> ProtoUtils::parseWholeNumber(std::string_view text) {
    size_t b = 0, e = text.size();
    auto space = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (b < e && space(text[b])) ++b;
    while (e > b && space(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return negative ? -v : v;
}

std::optional<std::string> ProtoUtils::decodeBase64Flex(std::string_view text) {
    std::string bytes;
    if (!decodeBase64FlexTo(text, bytes)) return std::nullopt;
    return bytes;
}

bool ProtoUtils::decodeBase64FlexTo(std::string_view text, std::string& out) {
    bool ascii = false;
    return decodeBase64BytesTo(text, out, &ascii) && (ascii || isUtf8(out));
}

std::optional<std::string> ProtoUtils::decodeBase64Bytes(std::string_view text, bool* ascii) {
    std::string bytes;
    if (!decodeBase64BytesTo(text, bytes, ascii)) return std::nullopt;
    return bytes;
}

bool ProtoUtils::decodeBase64BytesTo(std::string_view text, std::string& out, bool* ascii) {
    const std::string_view t = trim(text);
    const size_t n = t.size();
    size_t given = 0;
    while (given < n && t[n - 1 - given] == '=') ++given;
    const size_t data = n - given;
    const size_t padded = (n + 3) / 4 * 4;
    const size_t padding = padded - data;
    if (padding > 2) return false;
    out.clear();
    out.reserve(padded / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(t.data());
    size_t i = 0;
    // Groups go through a small buffer in batches, so the output is never zero-filled first
    // and a bad character is looked for once a batch.
    constexpr size_t kBatch = 32;          // groups
    unsigned char buffer[kBatch * 3 + 2];  // spare bytes: two groups are stored as eight
    std::uint32_t seen = 0;                // every group OR-ed: top bits tell of non-ASCII
    const auto group = [in](size_t at) {
        return kBase64Shifted[0][in[at]] | kBase64Shifted[1][in[at + 1]] | kBase64Shifted[2][in[at + 2]] |
               kBase64Shifted[3][in[at + 3]];
    };
#ifdef TOVRA_WITH_AVX2
    if (data >= 64 && haveAvx2()) {
        constexpr size_t kBlocks = 8;  // 256 characters, 192 bytes
        unsigned char decoded[kBlocks * 24 + 8];
        bool high = false;
        while (data - i >= 32) {
            const size_t blocks = std::min(kBlocks, (data - i) / 32);
            if (!decodeBase64Blocks(in + i, blocks, decoded, high)) return false;
            out.append(reinterpret_cast<const char*>(decoded), blocks * 24);
            i += blocks * 32;
        }
        if (high) seen |= 0x800000u;
    }
#endif
    while (i + 4 <= data) {
        const size_t groups = std::min(kBatch, (data - i) / 4);
        std::uint32_t bad = 0;
        unsigned char* o = buffer;
        size_t g = 0;
        for (; g + 2 <= groups; g += 2, i += 8) {
            const std::uint32_t a = group(i);
            const std::uint32_t b = group(i + 4);
            bad |= a | b;
            // Six bytes, highest first, then two the next pair overwrites.
            const std::uint64_t bytes = __builtin_bswap64((std::uint64_t(a) << 40) | (std::uint64_t(b) << 16));
            std::memcpy(o, &bytes, 8);
            o += 6;
        }
        if (g < groups) {
            const std::uint32_t v = group(i);
            bad |= v;
            const std::uint32_t bytes = __builtin_bswap32(v << 8);
            std::memcpy(o, &bytes, 4);
            o += 3;
            i += 4;
        }
        if (bad & kBase64Bad) return false;
        seen |= bad;
        out.append(reinterpret_cast<const char*>(buffer), size_t(o - buffer));
    }
    const size_t rest = data - i;  // 0, 2 or 3 data characters in the last group
    if (rest == 2 || rest == 3) {
        const int a = kBase64[in[i]], b = kBase64[in[i + 1]];
        const int c = rest == 3 ? kBase64[in[i + 2]] : 0;
        if ((a | b | c) < 0) return false;
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        out.push_back(static_cast<char>(v >> 16));
        if (rest == 3) out.push_back(static_cast<char>(v >> 8));
        seen |= v & (rest == 3 ? 0xFFFF00u : 0xFF0000u);
    } else if (rest != 0) {
        return false;
    }
    if (ascii) *ascii = (seen & 0x808080u) == 0;
    return true;
}

// ---- building ----

namespace {

// Bytes of two texts of the same length `n`, compared inline: member names are short, and a
// library call per member costs more than the comparison. Two overlapping words cover 4 to
// 16 bytes.
template <typename Word>
bool sameEnds(const char* a, const char* b, size_t n) {
    Word x0, y0, x1, y1;
    std::memcpy(&x0, a, sizeof(Word));
    std::memcpy(&y0, b, sizeof(Word));
    std::memcpy(&x1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&y1, b + n - sizeof(Word), sizeof(Word));
    return x0 == y0 && x1 == y1;
}

bool sameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8 && n <= 16) return sameEnds<std::uint64_t>(a, b, n);
    if (n >= 4 && n < 8) return sameEnds<std::uint32_t>(a, b, n);
    if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

}  // namespace

const JsonValue* ProtoUtils::field(const JsonValue& map, std::string_view key) {
    if (!map.is_object() || key.empty()) return nullptr;
    // A plain scan: entries have a dozen members and each is asked for several times, so
    // comparing lengths and first letters first beats the map's own lookup by far.
    for (const auto& [name, value] : map.get_ref<const JsonValue::object_t&>()) {
        if (name.size() == key.size() && name[0] == key[0] && sameBytes(name.data(), key.data(), key.size()))
            return value.is_null() ? nullptr : &value;
    }
    return nullptr;
}

std::string ProtoUtils::textOf(const JsonValue* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
    return jsonText(*value);
}

std::string ProtoUtils::textOr(const JsonValue& map, std::string_view key, std::string_view fallback) {
    const JsonValue* v = field(map, key);
    return v ? textOf(v) : std::string(fallback);
}

JsonValue ProtoUtils::valueOr(const JsonValue& map, std::string_view key, JsonValue fallback) {
    const JsonValue* v = field(map, key);
    return v ? *v : std::move(fallback);
}

std::string ProtoUtils::jsonText(const JsonValue& value) {
    // Whole numbers are most of what is asked for (ports, flags); they need no serialiser.
    char digits[24];
    if (value.is_number_unsigned()) {
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr);
    }
    if (value.is_number_integer()) {
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr);
    }
    return json_text::dump(value, -1, json_text::BadUtf8::replace);
}

std::string ProtoUtils::formatHost(std::string_view host) {
    if (!host.empty() && host.front() != '[') {
        size_t colons = 0;
        for (const char c : host) colons += c == ':';
        if (colons >= 2) return "[" + std::string(host) + "]";
    }
    return std::string(host);
}

void ProtoUtils::appendQuery(std::string& out, const QueryMap& query) {
    bool first = true;
    for (size_t i = 0; i < query.size(); ++i) {
        const auto& [key, text] = query.entry(i);
        if (text.empty()) continue;
        if (!first) out.push_back('&');
        first = false;
        // Keys are the builders' own names, letters only.
        out += key;
        out.push_back('=');
        appendForm(out, text);
    }
}

std::string_view ProtoUtils::textView(const JsonValue& map, std::string_view key, std::string& scratch) {
    const JsonValue* v = field(map, key);
    if (!v) return {};
    if (v->is_string()) return v->get_ref<const std::string&>();
    scratch = textOf(v);
    return scratch;
}

void ProtoUtils::appendHostPort(std::string& out, const JsonValue& entry) {
    // Both in one pass over the entry.
    const JsonValue* hostValue = nullptr;
    const JsonValue* portValue = nullptr;
    if (entry.is_object()) {
        for (const auto& [name, value] : entry.get_ref<const JsonValue::object_t&>()) {
            if (name.size() != 4 || value.is_null()) continue;
            if (name == "host") hostValue = &value;
            else if (name == "port") portValue = &value;
        }
    }
    std::string scratch;
    const std::string_view host = !hostValue               ? std::string_view()
                                  : hostValue->is_string() ? std::string_view(hostValue->get_ref<const std::string&>())
                                                           : std::string_view(scratch = textOf(hostValue));
    // An IPv6 literal goes in brackets (formatHost).
    const bool brackets = !host.empty() && host.front() != '[' && std::count(host.begin(), host.end(), ':') >= 2;
    if (brackets) out.push_back('[');
    out += host;
    if (brackets) out.push_back(']');
    out.push_back(':');
    if (!portValue) return;
    if (portValue->is_string()) out += portValue->get_ref<const std::string&>();
    else out += textOf(portValue);
}

void ProtoUtils::appendName(std::string& out, const JsonValue& entry) {
    std::string scratch;
    out.push_back('#');
    appendComponent(out, textView(entry, "name", scratch));
}

namespace {

// The record of a query link read from its parts, where the text would read back to the same
// one; false (and nothing read) otherwise. Written whole, the link is its head (the scheme, the
// credential and the host as they are, the separator without its "?"), the query, form-encoded,
// and the name, encoded as a URI component: neither of the last two holds a "#" or "?" as it
// is, and both decode to what was written when that is UTF-8. So a head without those marks
// splits as the whole link does, and the rest reads back to the map's values and the name.
bool readQueryParts(std::string_view scheme, std::string_view credential, const JsonValue& entry,
                    std::string_view separator, const QueryMap& query, PanelRecordTarget& target,
                    UriPartsReader reader) {
    using P = ProtoUtils;
    thread_local std::string head;  // this thread's buffer, its room kept from one link to the next
    head.assign(scheme);
    head += credential;
    head.push_back('@');
    P::appendHostPort(head, entry);
    head += separator.substr(0, separator.size() - 1);
    // (Two scans rather than find_first_of, which looks each byte up in the set with a call.)
    if (head.find('#') != std::string::npos || head.find('?') != std::string::npos) return false;
    UriLinkParts& parts = UriLinkParts::scratch();
    if (!P::readUriLink(head, parts)) return false;
    std::string scratch;
    const std::string_view name = P::textView(entry, "name", scratch);
    if (!P::isUtf8(name) || !parts.query.setFrom(query)) return false;
    parts.name.assign(name);
    reader(parts, target.record, target.texts);
    target.read = true;
    return true;
}

}  // namespace

std::string ProtoUtils::queryLink(std::string_view scheme, std::string_view credential, const JsonValue& entry,
                                  std::string_view separator, const QueryMap& query, PanelRecordTarget* target,
                                  UriPartsReader reader) {
    if (target && reader && readQueryParts(scheme, credential, entry, separator, query, *target, reader)) return {};
    std::string out;
    out.reserve(320);
    out += scheme;
    out += credential;
    out.push_back('@');
    appendHostPort(out, entry);
    out += separator;
    appendQuery(out, query);
    appendName(out, entry);
    return out;
}

const JsonValue* ProtoUtils::nestedMap(const JsonValue& entry, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const JsonValue* v = field(entry, key);
        if (v && v->is_object()) return v;
    }
    return nullptr;
}

const JsonValue& ProtoUtils::nestedMapOrEmpty(const JsonValue& entry, std::initializer_list<std::string_view> keys) {
    const JsonValue* v = nestedMap(entry, keys);
    return v ? *v : emptyMap();
}

const JsonValue& ProtoUtils::emptyMap() {
    static const JsonValue empty = JsonValue::object();
    return empty;
}

const JsonValue* ProtoUtils::firstOf(const JsonValue* list) {
    if (list && list->is_array() && !list->empty()) return &(*list)[0];
    return nullptr;
}

void ProtoUtils::applyEch(const JsonValue& tlsSettings, QueryMap& query) {
    const std::string ech = textOf(tlsSettings, "ech");
    if (ech.empty()) return;
    if (ech == "cloudflare") {
        // A public ECH configuration domain and the public resolver it is fetched through.
        query.set("ech", "cloudflare-ech.com+https://1.1.1.1/dns-query");
    } else if (ech == "custom") {
        const JsonValue* config = field(tlsSettings, "ech_config");
        if (!config) return;
        if (config->is_array()) {
            query.set("ech", config->empty() ? JsonValue("") : (*config)[0]);
        } else {
            query.set("ech", *config);
        }
    }
}

void ProtoUtils::configureNetworkSettings(const JsonValue& entry, QueryMap& query) {
    // An absent network matches none of the cases below.
    if (!field(entry, "network")) return;
    const std::string network = textOf(entry, "network");
    const JsonValue& settings = nestedMapOrEmpty(entry, {"network_settings", "networkSettings"});
    const JsonValue empty = "";
    if (network == "tcp") {
        const JsonValue* header = field(settings, "header");
        if (header && header->is_object() && textOf(*header, "type") == "http") {
            query.set("headerType", "http");
            const JsonValue* request = field(*header, "request");
            if (request && request->is_object()) {
                const JsonValue* headers = field(*request, "headers");
                if (headers && headers->is_object()) {
                    const JsonValue* host = firstOf(field(*headers, "Host"));
                    query.set("host", host ? *host : empty);
                }
                const JsonValue* path = firstOf(field(*request, "path"));
                query.set("path", path ? *path : empty);
            }
        }
    } else if (network == "ws") {
        query.set("path", textOr(settings, "path", ""));
        const JsonValue* headers = field(settings, "headers");
        if (headers && headers->is_object()) query.set("host", textOr(*headers, "Host", ""));
    } else if (network == "grpc") {
        query.set("serviceName", textOr(settings, "serviceName", ""));
    } else if (network == "kcp") {
        const JsonValue* header = field(settings, "header");
        if (header && header->is_object()) query.set("headerType", textOr(*header, "type", "none"));
        if (const JsonValue* seed = field(settings, "seed")) query.set("seed", *seed);
    } else if (network == "httpupgrade") {
        query.set("path", textOr(settings, "path", ""));
        query.set("host", textOr(settings, "host", ""));
    } else if (network == "xhttp") {
        query.set("path", textOr(settings, "path", ""));
        query.set("host", textOr(settings, "host", ""));
        query.set("mode", textOr(settings, "mode", "auto"));
        if (const JsonValue* extra = field(settings, "extra")) query.set("extra", jsonText(*extra));
    }
}

std::string ProtoUtils::encodeComponent(std::string_view text) {
    std::string out;
    appendComponent(out, text);
    return out;
}

void ProtoUtils::appendComponent(std::string& out, std::string_view text) {
    appendKeeping(out, text, kComponentKeeps, false);
}

void ProtoUtils::appendForm(std::string& out, std::string_view text) { appendKeeping(out, text, kFormKeeps, true); }

namespace {
constexpr Base64Pairs kBase64Pairs = makePairs(kBase64Alphabet);
constexpr Base64Pairs kBase64UrlPairs = makePairs(kBase64UrlAlphabet);
}  // namespace

void ProtoUtils::appendBase64(std::string& out, std::string_view bytes) {
    ::appendBase64(out, bytes, kBase64Alphabet, kBase64Pairs, true);
}

std::string ProtoUtils::base64(std::string_view bytes) {
    std::string out;
    appendBase64(out, bytes);
    return out;
}

std::string ProtoUtils::base64UrlNoPadding(std::string_view bytes) {
    std::string out;
    appendBase64UrlNoPadding(out, bytes);
    return out;
}

void ProtoUtils::appendBase64UrlNoPadding(std::string& out, std::string_view bytes) {
    ::appendBase64(out, bytes, kBase64UrlAlphabet, kBase64UrlPairs, false);
}

std::string ProtoUtils::md5Hex(std::string_view bytes) {
    const QByteArray h =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Md5)
            .toHex();
    return std::string(h.constData(), size_t(h.size()));
}

// ---- XBoard ----

const JsonValue& XboardHelpers::settings(const JsonValue& entry) { return subMap(entry, "protocol_settings"); }

const JsonValue& XboardHelpers::subMap(const JsonValue& map, std::string_view key) {
    const JsonValue* v = ProtoUtils::field(map, key);
    return v && v->is_object() ? *v : ProtoUtils::emptyMap();
}

std::optional<std::string> XboardHelpers::fingerprint(const JsonValue* utls) {
    if (!utls) return std::nullopt;
    if (utls->is_string()) {
        const std::string_view t = ProtoUtils::trim(utls->get_ref<const std::string&>());
        if (!t.empty()) return std::string(t);
        return std::nullopt;
    }
    if (utls->is_object()) {
        const JsonValue* fp = ProtoUtils::field(*utls, "fingerprint");
        if (fp && fp->is_string() && !fp->get_ref<const std::string&>().empty()) return fp->get<std::string>();
    }
    return std::nullopt;
}

std::string_view XboardHelpers::credential(std::string_view userId, const JsonValue& entry, std::string& scratch) {
    const JsonValue* password = ProtoUtils::field(entry, "password");
    if (!password) return userId;
    if (password->is_string()) return password->get_ref<const std::string&>();
    scratch = ProtoUtils::textOf(password);
    return scratch;
}

std::string XboardHelpers::joined(const JsonValue& value) {
    if (!value.is_array()) return ProtoUtils::textOf(&value);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (i) out.push_back(',');
        out += ProtoUtils::textOf(&value[i]);
    }
    return out;
}

bool XboardHelpers::flag(const JsonValue* value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_integer()) return value->get<long long>() == 1;
    if (value->is_number_float()) return value->get<double>() == 1.0;
    return false;
}
