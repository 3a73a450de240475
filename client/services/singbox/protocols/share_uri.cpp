/*
 * Cuts a share link into views of its user information, query and fragment, and into a checked,
 * lower-cased host with an optional port. The functions that return an optional wrap the ones that
 * fill a caller's ShareUri, and the form with a scheme only checks that scheme before
 * splitShareUriAfterSchemeInto does the splitting. The views point into the caller's text, which
 * must therefore outlive the result. Escapes are left undecoded.
 */
#include "share_uri.h"

#include <array>

namespace {

bool isSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Allows the bytes from 0x21 up except 0x7F and the delimiters listed; bytes from 0x80 pass, so a
// host name in UTF-8 is accepted.
constexpr std::array<bool, 256> makeHostTable() {
    std::array<bool, 256> table{};
    for (int c = 0x21; c < 256; ++c) table[std::size_t(c)] = c != 0x7F;
    for (const char c : std::string_view("<>\"{}|\\^`[]@")) table[static_cast<unsigned char>(c)] = false;
    return table;
}
constexpr auto kHostChars = makeHostTable();

// The cast matters where char is signed: a byte such as 0xC3 would otherwise become a negative
// index.
bool isHostChar(char c) { return kHostChars[static_cast<unsigned char>(c)]; }

bool isIpv6Literal(std::string_view s) {
    // Address characters, then an optional zone after "%".
    const size_t zone = s.find('%');
    const std::string_view addr = s.substr(0, zone);
    if (addr.find(':') == std::string_view::npos) return false;
    for (const char c : addr) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    if (zone != std::string_view::npos) {
        const std::string_view z = s.substr(zone + 1);
        if (z.empty()) return false;
        for (const char c : z) {
            if (!isHostChar(c)) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<ShareUri> splitShareUri(std::string_view link) {
    ShareUri uri;
    if (!splitShareUriInto(link, uri)) return std::nullopt;
    return uri;
}

std::optional<ShareUri> splitShareUriAfterScheme(std::string_view rest) {
    ShareUri uri;
    if (!splitShareUriAfterSchemeInto(rest, uri)) return std::nullopt;
    return uri;
}

bool splitShareUriInto(std::string_view link, ShareUri& uri) {
    const size_t sep = link.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (size_t i = 0; i < sep; ++i) {
        if (!isSchemeChar(link[i], i == 0)) return false;
    }
    return splitShareUriAfterSchemeInto(link.substr(sep + 3), uri);
}

bool splitShareUriAfterSchemeInto(std::string_view rest, ShareUri& uri) {
    // Each field is reset because callers reuse one object; clear leaves the host's capacity in
    // place.
    uri.userInfo = {};
    uri.host.clear();
    uri.port.reset();
    uri.hasQuery = false;
    uri.query = {};
    uri.hasFragment = false;
    uri.fragment = {};

    // The fragment is cut first, so a "?" inside it does not start a query: "h:1#a?b" has the
    // fragment "a?b" and no query.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        uri.hasFragment = true;
        uri.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        uri.hasQuery = true;
        uri.query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view authority = rest.substr(0, rest.find('/'));

    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        uri.userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = authority.substr(1, close - 1);
        if (!isIpv6Literal(literal)) return false;
        uri.host.assign(literal);
        for (char& c : uri.host)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // For "[::1]:443" this is ":443"; anything after the bracket that does not begin with a
        // colon, as in "[::1]x", is refused.
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        std::string_view host = authority;
        if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        // Sized once and then filled in place; a refusal part-way leaves a half-written host, so
        // the result must not be read after false.
        uri.host.resize(host.size());
        char* out = uri.host.data();
        for (const char c : host) {
            // A bare ":" left in the host is an IPv6 literal without its brackets.
            if (!isHostChar(c) || c == ':') return false;
            *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (uri.host.empty()) return false;

    if (hasPort) {
        // Five digits at most keep the sum at 99999 or below, so the int cannot overflow. "host:"
        // is refused here for its empty port.
        if (portText.empty() || portText.size() > 5) return false;
        int port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + (c - '0');
        }
        if (port == 0 || port > 65535) return false;
        uri.port = port;
    }
    return true;
}
