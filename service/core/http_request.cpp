/*
 * Gathers one HTTP request from chunks, splits it, picks its route and builds the JSON answers; it
 * also holds the text conversions and path checks that other code here uses. FeedRequest takes
 * chunks until it returns true, then ParseRequest cuts the gathered bytes into method, path,
 * headers and body, and DecideRoute takes the first two. Both readers get the body length through
 * FindHeader and ParseLong, so they read the header alike.
 */
#include "core/http_request.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace ostrel {

const char kBodyUntrusted[] = "{\"ok\":false,\"error\":\"untrusted caller\"}";
const char kBodyUnauthorized[] = "{\"ok\":false,\"error\":\"unauthorized\"}";
const char kBodyNotFound[] = "{\"ok\":false,\"error\":\"not found\"}";
const char kBodyEmptyConfigPath[] = "{\"ok\":false,\"error\":\"empty config path\"}";
const char kBodyStartOk[] = "{\"ok\":true}";

namespace {

const std::string_view kHeaderEnd = "\r\n\r\n";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Length of a well-formed UTF-8 sequence at s[i], and its code point; 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    uint32_t min;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so they are
    // refused as first bytes along with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800 and so
    // malformed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

// Reads leading white space, one sign and then digits up to the first other character: "12abc"
// gives 12, and text without digits gives 0.
int64_t ParseLong(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Once the value reaches 2^40 further digits are dropped. The last one accepted can take it to
    // about ten times that, far inside 64 bits, so neither the sum nor the negation overflows.
    const int64_t cap = int64_t(1) << 40;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (v < cap) v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

bool FeedRequest(RequestReader& r, std::string_view chunk) {
    // Chunks that come after the end are dropped.
    if (r.done) return true;
    r.buffer.append(chunk.data(), chunk.size());
    if (!r.headerFound && r.buffer.size() >= 4) {
        // The whole buffer is searched, not just the new chunk, so a blank line split across two
        // chunks is still found.
        size_t h = r.buffer.find(kHeaderEnd);
        if (h != std::string::npos) {
            r.headerFound = true;
            r.headerEnd = h;
        }
    }
    if (r.headerFound) {
        const int64_t length =
            ParseLong(FindHeader(std::string_view(r.buffer).substr(0, r.headerEnd), "content-length"));
        // A negative or oversized length ends the reading at once instead of waiting for a body.
        // Testing it first also keeps the cast to size_t in range. With the header end at 100 and
        // a length of 20, the request is whole at 124 bytes; without the header the length is 0
        // and it ends at the blank line.
        if (length < 0 || length > int64_t(kRequestCap) || r.buffer.size() >= r.headerEnd + 4 + size_t(length)) {
            r.done = true;
        }
    }
    // This can end a request whose header never closed; ParseRequest then returns false for it.
    if (r.buffer.size() >= kRequestCap) r.done = true;
    return r.done;
}

// On false, out is left as it was.
bool ParseRequest(const std::string& received, HttpRequest& out) {
    const size_t h = received.find(kHeaderEnd);
    if (h == std::string::npos) return false;
    const size_t lineEnd = received.find("\r\n");  // never past h
    const std::string_view line = std::string_view(received).substr(0, lineEnd);
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) return false;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    out.method = std::string(line.substr(0, first));
    // For "POST /start HTTP/1.1" the blanks are at 4 and 11, so the path is the 6 characters from
    // 5 on.
    out.path = std::string(line.substr(first + 1, second - first - 1));
    // The request line stays in the block because FindHeader skips the first line.
    out.headerBlock = received.substr(0, h);
    out.body = received.substr(h + 4);
    // Bytes past the announced length are not part of this request.
    const std::string length = FindHeader(out.headerBlock, "content-length");
    if (!length.empty()) {
        const int64_t n = ParseLong(length);
        // The minimum keeps resize from padding the body with zero bytes when fewer arrived than
        // announced.
        out.body.resize(n <= 0 ? 0 : std::min(out.body.size(), size_t(n)));
    }
    return true;
}

// The name must be given in lower case, since only the header's side is folded. The first match
// wins, and an absent header looks the same as an empty one.
std::string FindHeader(std::string_view block, std::string_view name) {
    size_t pos = block.find("\r\n");
    if (pos == std::string_view::npos) return {};
    pos += 2;
    while (pos <= block.size()) {
        size_t end = block.find("\r\n", pos);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view line = block.substr(pos, end - pos);
        // The colon must follow the name directly; "Content-Length : 5" is not found.
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i) same = LowerAscii(line[i]) == name[i];
            if (same) {
                std::string_view v = line.substr(name.size() + 1);
                while (!v.empty() && IsBlankOrTab(v.front())) v.remove_prefix(1);
                while (!v.empty() && IsBlankOrTab(v.back())) v.remove_suffix(1);
                return std::string(v);
            }
        }
        if (end == block.size()) break;
        pos = end + 2;
    }
    return {};
}

// The differences of all bytes are gathered instead of stopping at the first, so the time taken
// does not tell where the two texts part. Only a different length returns early.
bool TokenMatches(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return diff == 0;
}

// Control characters other than tab and line feed are dropped, not escaped. Bytes from 0x80 up
// pass unchanged, so the text must already be valid UTF-8.
std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (u < 0x20) continue;
        else out += c;
    }
    return out;
}

std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {
            // These are the bytes of U+FFFD. Only one input byte is skipped, so a good character
            // after a broken sequence survives: E2 82 41 gives two replacements and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        if (cp >= 0x10000) {
            // For U+1F600 this leaves 0xF600, whose upper bits give 0xD83D and whose lower ten
            // give 0xDE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Undoes the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // index moves on to the low half so that it is not read again as a lone one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    default: return "Internal Server Error";
    }
}

std::string ResponseHead(int status, size_t bodyLength) {
    // The fixed text, the longest phrase and a 20-digit length together stay well below this size,
    // so nothing is cut.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
                  "Connection: close\r\n\r\n",
                  status, ReasonPhrase(status), bodyLength);
    return buf;
}

Route DecideRoute(std::string_view method, std::string_view path) {
    // Version answers to any method; the routes below need theirs. Paths are compared whole, so
    // "/status?x=1" is not found.
    if (path == "/version") return Route::Version;
    if (method == "GET" && path == "/status") return Route::Status;
    if (method == "POST" && path == "/start") return Route::Start;
    if (method == "POST" && path == "/stop") return Route::Stop;
    return Route::NotFound;
}

std::string VersionBody() { return "{\"protocol\":" + std::to_string(kProtocolVersion) + "}"; }
std::string StatusBody(bool running) { return running ? "{\"running\":true}" : "{\"running\":false}"; }
std::string StopBody(bool graceful) {
    return graceful ? "{\"ok\":true,\"graceful\":true}" : "{\"ok\":true,\"graceful\":false}";
}
std::string StartErrorBody(std::string_view error) {
    // Sanitizing comes first because JsonEscape passes bytes from 0x80 up as they are.
    return "{\"ok\":false,\"error\":\"" + JsonEscape(SanitizeUtf8(error)) + "\"}";
}

std::string TrimConfigPathBody(std::string_view body) {
    // Only the end is trimmed; a body of nothing but blanks and line ends becomes empty.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) {
        body.remove_suffix(1);
    }
    return std::string(body);
}

std::u16string NormalizeConfigPath(std::u16string_view path) {
    std::u16string out(path);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

bool IsDosDeviceSegment(std::u16string_view segment) {
    // Windows reads the device name before any extension or stream and ignores blanks and
    // dots after it: "AUX.json", "con  ", "COM1 .txt" and "NUL:" all open the device.
    const size_t cut = segment.find_first_of(u".:");
    std::u16string_view base = segment.substr(0, cut);
    while (!base.empty() && (base.back() == u' ' || base.back() == u'.')) base.remove_suffix(1);
    std::u16string upper;
    for (char16_t c : base) upper += (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
    for (const char16_t* name : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (upper == name) return true;
    }
    // Exactly four characters are needed, so "COM10" is an ordinary name, while "COM0" counts as a
    // device.
    if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0)) {
        const char16_t d = upper[3];
        // The superscript digits count as well.
        return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
    }
    return false;
}

// Returns the first objection, or an empty string when there is none. Both kinds of slash are
// accepted, so it works on a path before or after NormalizeConfigPath.
std::string CheckConfigPathText(std::u16string_view p) {
    const auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (p.size() < 4 || !isLetter(p[0]) || p[1] != u':' || (p[2] != u'\\' && p[2] != u'/')) {
        return "config path must be a local absolute path";
    }
    for (char16_t c : p) {
        if (c < 0x20 || c == 0x7F) return "config path holds a control character";
        // Inside the quotes that CoreCommandLine puts around the path, another one would end the
        // argument early.
        if (c == u'"') return "config path holds a double quote";
    }
    if (p.back() == u'\\') return "config path ends with a backslash";
    for (size_t start = 3; start <= p.size();) {
        // Each segment is tested, not just the last: "C:/con.d/x" is refused for "con.d".
        size_t end = p.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = p.size();
        if (IsDosDeviceSegment(p.substr(start, end - start))) return "config path names a device";
        start = end + 1;
    }
    return {};
}

}  // namespace ostrel
