#include "win/service_loop.h"

#include "core/core_process.h"
#include "core/http_request.h"
#include "win/core_control.h"
#include "win/data_dir.h"
#include "win/service_state.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

namespace ostrel {

namespace {

constexpr int kPortsTried = 20;
constexpr DWORD kReceiveTimeoutMs = 5000;
// One slow caller must not hold the only thread: the whole request gets this long.
constexpr ULONGLONG kRequestDeadlineMs = 10000;
constexpr DWORD kTableSlack = 8192;
constexpr int kTableAttempts = 5;

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

// The core and anything else the service starts must not inherit the API's sockets.
void MakeNonInheritable(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

bool StopRequested() { return WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0; }

void StopTrackedCore() {
    EnterCriticalSection(&CoreLock);
    StopCore();
    LeaveCriticalSection(&CoreLock);
}

// True once the socket has bytes (or the peer closed) within `ms`. select() holds its
// time-out on every kind of socket; SO_RCVTIMEO alone is honoured only on overlapped ones,
// so a caller that connects and sends nothing would hold the only thread for ever.
bool WaitReadable(SOCKET s, DWORD ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{long(ms / 1000), long((ms % 1000) * 1000)};
    return select(0, &readable, nullptr, nullptr, &limit) == 1;
}

std::string ReceiveRequest(SOCKET s) {
    RequestReader reader;
    const ULONGLONG deadline = GetTickCount64() + kRequestDeadlineMs;
    char buf[kReceiveChunk];
    while (!reader.done) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        DWORD timeout = kReceiveTimeoutMs;
        if (deadline - now < timeout) timeout = DWORD(deadline - now);
        if (!WaitReadable(s, timeout)) break;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        const int got = recv(s, buf, int(sizeof buf), 0);
        if (got <= 0) break;
        FeedRequest(reader, std::string_view(buf, size_t(got)));
    }
    return std::move(reader.buffer);
}

}  // namespace

DWORD FindLoopbackOwnerPid(uint16_t peerPort, uint16_t listenPort) {
    for (int attempt = 0; attempt < kTableAttempts; ++attempt) {
        DWORD size = 0;
        DWORD rc = GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc != ERROR_INSUFFICIENT_BUFFER) return 0;
        size += kTableSlack;
        std::vector<unsigned char> buf(size, 0);
        auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buf.data());
        rc = GetExtendedTcpTable(table, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc != NO_ERROR) continue;
        std::vector<TcpRow> rows;
        rows.reserve(table->dwNumEntries);
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& r = table->table[i];
            rows.push_back(TcpRow{r.dwState, ntohl(r.dwLocalAddr), ntohs(uint16_t(r.dwLocalPort)),
                                  ntohl(r.dwRemoteAddr), ntohs(uint16_t(r.dwRemotePort)), r.dwOwningPid});
        }
        return MatchLoopbackOwner(rows, peerPort, listenPort);
    }
    return 0;
}

bool VerifyPeer(SOCKET s) {
    const std::wstring gui = ReadParameter(L"GuiBinary");
    if (gui.empty()) return false;
    sockaddr_in peer{};
    int len = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
    const DWORD pid = FindLoopbackOwnerPid(ntohs(peer.sin_port), ListenPort);
    if (pid == 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return false;
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    const BOOL ok = QueryFullProcessImageNameW(h, 0, image, &size);
    CloseHandle(h);
    if (!ok) return false;
    const std::wstring path(image, size);
    if (CompareStringOrdinal(path.c_str(), int(path.size()), gui.c_str(), int(gui.size()), TRUE) != CSTR_EQUAL) {
        LogLine("rejected peer pid=%lu path=%s", pid, WideToUtf8(path).c_str());
        return false;
    }
    return true;
}

void SendJsonResponse(SOCKET s, int status, const std::string& body) {
    const std::string head = ResponseHead(status, body.size());
    send(s, head.data(), int(head.size()), 0);
    send(s, body.data(), int(body.size()), 0);
}

void HandleRequest(SOCKET s, const ServiceConf& conf) {
    const std::string received = ReceiveRequest(s);
    HttpRequest req;
    if (!ParseRequest(received, req)) {
        closesocket(s);
        return;
    }
    const Route route = DecideRoute(req.method, req.path);
    if (route == Route::Version) {
        SendJsonResponse(s, 200, VersionBody());
    } else if (!VerifyPeer(s)) {
        SendJsonResponse(s, 401, kBodyUntrusted);
    } else if (!TokenMatches(FindHeader(req.headerBlock, "x-auth-token"), conf.token)) {
        SendJsonResponse(s, 401, kBodyUnauthorized);
    } else if (route == Route::Status) {
        EnterCriticalSection(&CoreLock);
        const bool running = CoreRunningOrRelease();
        LeaveCriticalSection(&CoreLock);
        SendJsonResponse(s, 200, StatusBody(running));
    } else if (route == Route::Start) {
        const std::string path = TrimConfigPathBody(req.body);
        if (path.empty()) {
            SendJsonResponse(s, 500, kBodyEmptyConfigPath);
        } else {
            const std::u16string wide16 = NormalizeConfigPath(Utf8ToUtf16(path));
            std::string error = CheckConfigPathText(wide16);
            if (error.empty()) error = StartCore(std::wstring(wide16.begin(), wide16.end()));
            if (error.empty()) SendJsonResponse(s, 200, kBodyStartOk);
            else SendJsonResponse(s, 500, StartErrorBody(error));
        }
    } else if (route == Route::Stop) {
        EnterCriticalSection(&CoreLock);
        bool graceful = StopCore();
        LeaveCriticalSection(&CoreLock);
        const std::wstring core = ReadParameter(L"CoreBinary");
        if (!core.empty()) graceful = SweepStrayCores(core) && graceful;
        SendJsonResponse(s, 200, StopBody(graceful));
    } else {
        SendJsonResponse(s, 404, kBodyNotFound);
    }
    closesocket(s);
}

DWORD RunServiceLoop() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        LogLine("WSAStartup failed");
        return ERROR_NETWORK_UNREACHABLE;
    }
    ServiceConf conf;
    if (!ReadServiceConf(conf)) {
        conf.port = DefaultPort();
        conf.token = GenerateToken();
    }

    SOCKET listener = INVALID_SOCKET;
    int bound = 0;
    for (int i = 0; i < kPortsTried && conf.port + i <= 65535; ++i) {
        // Overlapped, so the accepted sockets honour their receive time-out as well.
        SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) break;
        MakeNonInheritable(s);
        BOOL exclusive = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(conf.port + i));
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 4) == 0) {
            listener = s;
            bound = conf.port + i;
            break;
        }
        closesocket(s);
    }
    if (listener == INVALID_SOCKET) {
        LogLine("failed to bind any port from %d", conf.port);
        WSACleanup();
        return WSAEADDRINUSE;
    }
    conf.port = bound;
    ListenPort = uint16_t(bound);
    if (!WriteServiceConf(conf)) {
        LogLine("FATAL: cannot write %s (directory hijacked or permission denied)",
                WideToUtf8(ServiceConfPath()).c_str());
        closesocket(listener);
        WSACleanup();
        return ERROR_ACCESS_DENIED;
    }
    LogLine("listening on 127.0.0.1:%d", bound);

    WSAEVENT netEvent = WSACreateEvent();
    WSAEventSelect(listener, netEvent, FD_ACCEPT);
    HANDLE waits[2] = {StopEvent, netEvent};
    for (;;) {
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (w == WAIT_OBJECT_0) break;
        if (w != WAIT_OBJECT_0 + 1) {
            LogLine("wait failed (err=%lu), exiting loop", GetLastError());
            WSACloseEvent(netEvent);
            closesocket(listener);
            StopTrackedCore();
            WSACleanup();
            return ERROR_INVALID_HANDLE;
        }
        WSANETWORKEVENTS events;
        WSAEnumNetworkEvents(listener, netEvent, &events);
        if (StopRequested()) break;
        for (;;) {
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) break;
            MakeNonInheritable(c);
            WSAEventSelect(c, nullptr, 0);
            u_long blocking = 0;
            ioctlsocket(c, FIONBIO, &blocking);
            HandleRequest(c, conf);
            if (StopRequested()) break;
        }
        if (StopRequested()) break;
    }
    WSACloseEvent(netEvent);
    closesocket(listener);
    StopTrackedCore();
    WSACleanup();
    LogLine("service loop exited");
    return ERROR_SUCCESS;
}

}  // namespace ostrel
