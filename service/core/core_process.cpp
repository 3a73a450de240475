#include "core/core_process.h"

namespace ostrel {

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

std::string LastNonEmptyLine(std::string_view tail) {
    std::string_view best;
    size_t pos = 0;
    while (pos <= tail.size()) {
        size_t end = tail.find('\n', pos);
        if (end == std::string_view::npos) end = tail.size();
        std::string_view line = tail.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) best = line;
        if (end == tail.size()) break;
        pos = end + 1;
    }
    return std::string(best);
}

uint32_t MatchLoopbackOwner(const std::vector<TcpRow>& rows, uint16_t peerPort, uint16_t listenPort) {
    for (const TcpRow& r : rows) {
        if (r.localPort == peerPort && r.remotePort == listenPort && r.localAddr == kLoopbackAddr &&
            r.remoteAddr == kLoopbackAddr && (r.state == kTcpEstablished || r.state == kTcpCloseWait)) {
            return r.pid;
        }
    }
    return 0;
}

}  // namespace ostrel
