/*
 * Builds the command line and working folder of the core, decides from two paths whether a core
 * belongs to the client, and picks the last line out of log text and the callers out of TCP rows.
 * Everything is worked out from the text and rows passed in; the path checks compare spelling only
 * and never look at the disk.
 */
#include "core/core_process.h"

#include "core/http_request.h"

namespace ostrel {

// The quotes keep a path with blanks in one argument. Nothing is escaped, so neither path may hold
// a double quote or end in a backslash, which would take the closing quote with it.
std::u16string CoreCommandLine(std::u16string_view core, std::u16string_view config) {
    std::u16string cmd;
    cmd += u'"';
    cmd += core;
    cmd += u"\" run -c \"";
    cmd += config;
    cmd += u'"';
    return cmd;
}

std::u16string CoreWorkingDirectory(std::u16string_view config) {
    const size_t slash = config.rfind(u'\\');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(config.substr(0, slash));
}

std::u16string FileNameOfPath(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

const char16_t kCoreFileName[] = u"sing-box.exe";
const char kCoreRefusedText[] = "core binary refused: not the registered client's own core";

namespace {

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// Only A to Z are folded; paths that differ in the case of other letters count as different.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// "C:\a\b" with every segment a plain name: no "." or "..", no empty segment, no trailing
// dot or blank (Windows would drop it and name another file), no stream, no device.
bool IsPlainLocalPath(std::u16string_view p) {
    const auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (p.size() < 4 || !isLetter(p[0]) || p[1] != u':' || p[2] != u'\\') return false;
    for (size_t start = 3;;) {
        size_t end = p.find(u'\\', start);
        if (end == std::u16string_view::npos) end = p.size();
        const std::u16string_view segment = p.substr(start, end - start);
        // A trailing backslash is caught here as well: "C:\a\" leaves an empty segment after "a".
        if (segment.empty() || segment.back() == u'.' || segment.back() == u' ') return false;
        for (char16_t c : segment) {
            if (c < 0x20 || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
                c == u'|') {
                return false;
            }
        }
        if (IsDosDeviceSegment(segment)) return false;
        if (end == p.size()) return true;
        start = end + 1;
    }
}

}  // namespace

bool IsClientsOwnCore(std::u16string_view core, std::u16string_view client) {
    if (!IsPlainLocalPath(core) || !IsPlainLocalPath(client)) return false;
    const size_t clientSlash = client.rfind(u'\\');
    // The backslash in the prefix keeps a sibling folder from matching: for the client
    // "C:\App\gui.exe" the prefix is "C:\App\", and "C:\App2\sing-box.exe" does not begin with it.
    // Both rfind calls succeed because IsPlainLocalPath has already required a backslash.
    const std::u16string_view folder = client.substr(0, clientSlash + 1);  // with its backslash
    const size_t coreSlash = core.rfind(u'\\');
    if (!SameIgnoringCase(core.substr(coreSlash + 1), kCoreFileName)) return false;
    return core.size() > folder.size() && SameIgnoringCase(core.substr(0, folder.size()), folder);
}

std::string LastNonEmptyLine(std::string_view tail) {
    std::string_view best;
    size_t pos = 0;
    while (pos <= tail.size()) {
        size_t end = tail.find('\n', pos);
        if (end == std::string_view::npos) end = tail.size();
        std::string_view line = tail.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        // Later lines replace earlier ones, so "err\r\n  \n" gives "err". Leading blanks stay.
        if (!line.empty()) best = line;
        if (end == tail.size()) break;
        pos = end + 1;
    }
    return std::string(best);
}

namespace {

bool IsCallerRow(const TcpRow& r, uint16_t listenPort) {
    // This is the connection as seen from the caller's end. The service's own row for it has the
    // listen port as its local port and does not match.
    return r.remotePort == listenPort && r.localAddr == kLoopbackAddr && r.remoteAddr == kLoopbackAddr &&
           (r.state == kTcpEstablished || r.state == kTcpCloseWait);
}

}  // namespace

uint32_t MatchLoopbackOwner(const std::vector<TcpRow>& rows, uint16_t peerPort, uint16_t listenPort) {
    for (const TcpRow& r : rows) {
        if (r.localPort == peerPort && IsCallerRow(r, listenPort)) return r.pid;
    }
    return 0;
}

std::unordered_map<uint16_t, uint32_t> LoopbackOwners(const std::vector<TcpRow>& rows, uint16_t listenPort) {
    std::unordered_map<uint16_t, uint32_t> owners;
    for (const TcpRow& r : rows) {
        // emplace leaves an existing entry alone, which makes the first row of a port win.
        if (IsCallerRow(r, listenPort)) owners.emplace(r.localPort, r.pid);
    }
    return owners;
}

}  // namespace ostrel
