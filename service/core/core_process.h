#pragma once
// What the core is started with and what is read back from its log, free of any OS call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

constexpr size_t kStderrTailBytes = 4096;

// "\"<core>\" run -c \"<config>\"", no separate application name.
std::u16string CoreCommandLine(std::u16string_view corePath, std::u16string_view configPath);

// The configuration path up to its last backslash; empty (keep the service's own current
// folder) when it has none.
std::u16string CoreWorkingDirectory(std::u16string_view configPath);

// The part after the last backslash, or the whole path.
std::u16string FileNameOfPath(std::u16string_view path);

// Last line (cut at LF) that is not empty once trailing CR and blanks are stripped.
std::string LastNonEmptyLine(std::string_view tail);

// One row of the IPv4 TCP table, addresses and ports in host byte order.
struct TcpRow {
    uint32_t state = 0;
    uint32_t localAddr = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddr = 0;
    uint16_t remotePort = 0;
    uint32_t pid = 0;
};

constexpr uint32_t kLoopbackAddr = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kTcpEstablished = 5;
constexpr uint32_t kTcpCloseWait = 8;

// The process owning the caller's end of a loopback connection to the listen port; 0 when
// no row matches.
uint32_t MatchLoopbackOwner(const std::vector<TcpRow>& rows, uint16_t peerPort, uint16_t listenPort);

}  // namespace ostrel
