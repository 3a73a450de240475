/*
 * Reads one JSON object of plain values in a single forward pass, without building a tree.
 * FlatJsonObject::read moves a Reader over the input and fills the member slots in order, and find
 * then searches them. Keys and texts are views: into the input when they had no escapes, else into
 * the object's own m_unescaped buffer, so both the input and the object must outlive them. The
 * first step that fails ends the read with false and leaves the object partly filled, so its
 * members count only after a true result.
 */
#include "services/singbox/protocols/flat_json.h"

#include <charconv>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two to four bytes carry the code point six bits at a time, the lead byte taking the top bits:
// 0xE9 becomes 0xC3 0xA9. The caller has already refused lone surrogates, and a joined pair
// reaches 0x10FFFF at most, so four bytes are enough.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A cursor that only moves forward. take, literal and hex4 leave it in place when they do not
// match, so another alternative can be tried; string and integer may stop part way, so the caller
// must give up after their false.
class Reader {
public:
    Reader(std::string_view text, std::string& unescaped)
        : m_p(text.data()), m_end(text.data() + text.size()), m_unescaped(unescaped), m_capacity(text.size()) {}

    void skipSpace() {
        while (m_p < m_end && isSpace(*m_p)) ++m_p;
    }
    bool atEnd() const { return m_p >= m_end; }
    bool take(char c) {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    // The end of the input and a real NUL byte look alike here; neither starts a value, so read
    // declines both.
    char peek() const { return m_p < m_end ? *m_p : '\0'; }

    // A string after its opening quote; its text as a view of the input when it has no
    // escapes, else of the unescaped copy.
    bool string(std::string_view& out) {
        const char* start = m_p;
#if defined(__SSE2__)
        // Sixteen bytes at a time while none is a quote, a backslash or a control character
        // (names in other scripts included, whose bytes are all 0x80 and above).
        {
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            // A byte below 0x20 has its top three bits clear, so the mask leaves zero for control
            // characters alone: 0x1F gives 0, 0x20 gives 0x20 and 0xC3 gives 0xC0.
            const __m128i controlBits = _mm_set1_epi8(char(0xE0));
            const __m128i zero = _mm_setzero_si128();
            // The load takes sixteen bytes, so it runs only while that many remain; the loops
            // below finish the tail.
            while (m_end - m_p >= 16) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p));
                const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash)),
                                                   _mm_cmpeq_epi8(_mm_and_si128(c, controlBits), zero));
                const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
                if (mask != 0) {
                    // The lowest set bit is the first stopping byte: a mask of 0x28 has bits 3 and
                    // 5, so the cursor moves by 3. The count is undefined for zero, hence the test
                    // before it.
                    m_p += __builtin_ctz(mask);
                    break;
                }
                m_p += 16;
            }
        }
#endif
        // Eight bytes at a time while none is a quote, a backslash or a control character.
        while (m_end - m_p >= 8) {
            std::uint64_t w;
            // The copy reads a word from an address that need not be aligned for one.
            std::memcpy(&w, m_p, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            // The XOR turns a matching byte into zero, and (x - 1) & ~x then sets its top bit: a
            // quote gives 0, then 0xFF, while 'a' gives 0x43, then 0x00. Byte order does not
            // matter, because the flags only decide whether to stop, not where.
            const std::uint64_t quote = w ^ (ones * '"');
            const std::uint64_t backslash = w ^ (ones * '\\');
            // A control byte, or one that borrows next to one, sets its top bit here; a byte
            // of 0x80 and above may too, which only sends the word to the byte loop.
            const std::uint64_t flags =
                ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
            if (flags & 0x8080808080808080ULL) break;
            m_p += 8;
        }
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out = std::string_view(start, std::size_t(m_p - start));
                ++m_p;
                return true;
            }
            // The copy starts from the opening of the string, so a text without escapes costs no
            // buffer at all.
            if (c == '\\') return escaped(start, out);
            if (c < 0x20) return false;
            ++m_p;
        }
        return false;
    }

    // A whole number of at most 18 digits, which fits either integer type the full parser
    // would choose.
    bool integer(std::int64_t& out) {
        const char* start = m_p;
        if (m_p < m_end && *m_p == '-') ++m_p;
        const char* digits = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        const std::size_t count = std::size_t(m_p - digits);
        // A lone "-" has no digits, and JSON allows no leading zero, so "0" passes and "007" does
        // not. Eighteen nines are still below the 64-bit limit of 9223372036854775807.
        if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
        // A fraction or an exponent is the full parser's to read.
        if (m_p < m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E')) return false;
        return std::from_chars(start, m_p, out).ec == std::errc();
    }

    bool literal(std::string_view word) {
        // The length test comes first so that the view never runs past the end. What follows the
        // word is not looked at: "truex" matches here, and read declines at the "x".
        if (std::size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }

private:
    bool escaped(const char* start, std::string_view& out) {
        // The whole capacity up front: the buffer must never move (see the header).
        if (m_unescaped.capacity() < m_capacity || m_unescaped.capacity() < 16)
            m_unescaped.reserve(m_capacity < 16 ? 16 : m_capacity);
        // Earlier texts stay in front of this one, so its view must start at the present end of
        // the buffer.
        const std::size_t begin = m_unescaped.size();
        m_unescaped.append(start, std::size_t(m_p - start));
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                out = std::string_view(m_unescaped.data() + begin, m_unescaped.size() - begin);
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                m_unescaped.push_back(static_cast<char>(c));
                ++m_p;
                continue;
            }
            if (m_end - m_p < 2) return false;
            const char e = m_p[1];
            m_p += 2;
            switch (e) {
            case '"': m_unescaped.push_back('"'); break;
            case '\\': m_unescaped.push_back('\\'); break;
            case '/': m_unescaped.push_back('/'); break;
            case 'b': m_unescaped.push_back('\b'); break;
            case 'f': m_unescaped.push_back('\f'); break;
            case 'n': m_unescaped.push_back('\n'); break;
            case 'r': m_unescaped.push_back('\r'); break;
            case 't': m_unescaped.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(cp)) return false;
                // A low surrogate is valid only after a high one, where the branch below consumes
                // it.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
                    m_p += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    // Each half gives ten bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(m_unescaped, cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    bool hex4(std::uint32_t& out) {
        if (m_end - m_p < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexValue(m_p[i]);
            if (v < 0) return false;
            out = (out << 4) | std::uint32_t(v);
        }
        m_p += 4;
        return true;
    }

    const char* m_p;
    const char* m_end;
    std::string& m_unescaped;
    std::size_t m_capacity;
};

}  // namespace

bool FlatJsonObject::read(std::string_view json, FlatJsonObject& object) {
    Reader r(json, object.m_unescaped);
    r.skipSpace();
    if (!r.take('{')) return false;
    r.skipSpace();
    if (!r.take('}')) {
        while (true) {
            r.skipSpace();
            // Filled in its slot: copying a member costs more than reading it.
            if (object.m_count == kCapacity) return false;
            // A slot starts with no live member, so it is constructed here. This also sets the
            // defaults that the branches below rely on: "false" sets only the kind, and the
            // boolean is already false.
            Member& member = *new (&object.m_members[object.m_count].member) Member;
            if (!r.take('"') || !r.string(member.key)) return false;
            r.skipSpace();
            if (!r.take(':')) return false;
            r.skipSpace();
            Value& v = member.value;
            const char c = r.peek();
            if (c == '"') {
                r.take('"');
                v.kind = Kind::Text;
                if (!r.string(v.text)) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                v.kind = Kind::Integer;
                if (!r.integer(v.integer)) return false;
            } else if (r.literal("true")) {
                v.kind = Kind::Boolean;
                v.boolean = true;
            } else if (r.literal("false")) {
                v.kind = Kind::Boolean;
            } else if (r.literal("null")) {
                v.kind = Kind::Null;
            } else {
                return false;  // a nested value, or not JSON
            }
            // Counted only once its value is read, so a member that failed half way stays out of
            // size and find.
            ++object.m_count;
            r.skipSpace();
            // After a comma the loop demands another quoted key, so a trailing comma, as in
            // {"a":1,}, is declined.
            if (r.take(',')) continue;
            if (r.take('}')) break;
            return false;
        }
    }
    r.skipSpace();
    // Anything but white space after the closing brace makes the read fail.
    return r.atEnd();
}

// Runs from the last member to the first, so a repeated key gives its last value. Length and first
// character are compared first to skip most full comparisons; the empty key has no first
// character, hence its own test. The pointer refers into this object.
const FlatJsonObject::Value* FlatJsonObject::find(std::string_view key) const {
    for (std::size_t i = m_count; i-- > 0;) {
        const Member& m = m_members[i].member;
        if (m.key.size() == key.size() && (key.empty() || m.key[0] == key[0]) && m.key == key) return &m.value;
    }
    return nullptr;
}
