/*
 * Turns the bytes of a service.conf file into a record and back, and builds the default port and
 * the token text. The parser cuts the input into pieces, each piece may overwrite one field, and
 * the record is judged once at the end, so fields set before the call survive when no line names
 * them.
 */
#include "core/service_conf.h"

#include <climits>
#include <cstdio>

namespace ostrel {

namespace {

constexpr size_t kLineBuffer = 256;  // fgets buffer: at most 255 bytes a piece

int64_t ParseDecimal64(std::string_view s, int64_t cap) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Digits stop counting once v is past the cap, which keeps the product inside 64 bits:
        // with cap 2147483648, "99999999999" stays at 9999999999 and is then cut to the cap.
        if (v <= cap) v = v * 10 + (s[i] - '0');
    }
    if (v > cap) v = cap;
    return negative ? -v : v;
}

void ApplyLine(std::string_view line, ServiceConf& conf) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "port=") {
        conf.port = ParseDecimal(line.substr(5));
    } else if (line.substr(0, 6) == "token=") {
        conf.token = std::string(line.substr(6));
    }
}

}  // namespace

int32_t ParseDecimal(std::string_view text) {
    // The cap is one above INT_MAX so that -2147483648 still reads exactly.
    int64_t v = ParseDecimal64(text, int64_t(INT_MAX) + 1);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(v);
}

bool IsValidServiceConf(const ServiceConf& conf) { return conf.port > 0 && conf.port <= 65535 && !conf.token.empty(); }

bool ParseServiceConf(std::string_view bytes, ServiceConf& conf) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = pos;
        // The newline belongs to the piece, and each pass takes at least one byte, so the outer
        // loop ends.
        while (end < bytes.size() && end - pos < kLineBuffer - 1) {
            if (bytes[end++] == '\n') break;
        }
        ApplyLine(bytes.substr(pos, end - pos), conf);
        pos = end;
    }
    return IsValidServiceConf(conf);
}

std::string FormatServiceConf(const ServiceConf& conf) {
    return "port=" + std::to_string(conf.port) + "\ntoken=" + conf.token + "\n";
}

int DefaultPortFor(std::u16string_view serviceName) {
    uint32_t hash = 2166136261u;
    for (char16_t unit : serviceName) {
        hash ^= static_cast<uint32_t>(unit);
        hash *= 16777619u;
    }
    return static_cast<int>(hash % 400u) + 17800;
}

std::string FormatToken(const uint32_t words[4]) {
    std::string out;
    char buf[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(words[i]));
        out += buf;
    }
    return out;
}

}  // namespace ostrel
