#pragma once
// What the core is started with and what is read back from its log, free of any OS call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The file name the client gives the core it ships, and the only one the service runs.
extern const char16_t kCoreFileName[];
// What "/start" answers when the registered core is not the client's own; it names neither
// the path nor whether anything exists there.
extern const char kCoreRefusedText[];

// The core runs with SYSTEM rights, so it must be the registered client's own: a local
// absolute path inside the folder of the client executable (or below it), whose file name is
// kCoreFileName, ignoring case. Paths with "." or ".." segments, empty segments, alternate
// streams, device names or anything but backslashes as separators are refused.
bool IsClientsOwnCore(std::u16string_view corePath, std::u16string_view clientPath);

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

// The same for every caller of one table at once: caller port to owning process, the first
// matching row of each port winning as above.
std::unordered_map<uint16_t, uint32_t> LoopbackOwners(const std::vector<TcpRow>& rows, uint16_t listenPort);

}  // namespace ostrel
