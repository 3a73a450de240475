// Before winsock2.h: the loop selects over every connection it holds at once.
#define FD_SETSIZE 1024

#include "win/service_loop.h"

#include "core/caller_table.h"
#include "core/core_process.h"
#include "core/http_request.h"
#include "win/core_control.h"
#include "win/data_dir.h"
#include "win/service_state.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ostrel {

static_assert(kMaxConnections < FD_SETSIZE, "every reader and the listener must fit one select");

namespace {

constexpr int kPortsTried = 20;
constexpr DWORD kSendTimeoutMs = 5000;
constexpr DWORD kTableSlack = 8192;
constexpr int kTableAttempts = 5;
// The loop looks for callers at least this often, signalled or not: Wine, under load, now and
// then leaves the listener's accept event unset while callers wait in its backlog (seen: 89
// of them at once), and a loop that waited only for the event served none of them again.
constexpr DWORD kLookMs = 1000;

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

// The core and anything else the service starts must not inherit the API's sockets.
void MakeNonInheritable(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

void StopTrackedCore() {
    EnterCriticalSection(&CoreLock);
    StopCore();
    LeaveCriticalSection(&CoreLock);
}

// ---- the caller check ----

// nullopt when no attempt could read the table: that says nothing about who is calling.
std::optional<CallerOwners> FetchCallerOwners(uint16_t listenPort) {
    for (int attempt = 0; attempt < kTableAttempts; ++attempt) {
        DWORD size = 0;
        DWORD rc = GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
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
        return LoopbackOwners(rows, listenPort);
    }
    return std::nullopt;
}

CallerTable& Callers() {
    static CallerTable table([] { return FetchCallerOwners(ListenPort); });
    return table;
}

// ---- serving ----

struct Job {
    SOCKET socket = INVALID_SOCKET;
    HttpRequest request;
    CallerMark caller;
};

void Serve(const Job& job, const ServiceConf& conf) {
    const SOCKET s = job.socket;
    const HttpRequest& req = job.request;
    const Route route = DecideRoute(req.method, req.path);
    if (!VerifyPeer(s, job.caller)) {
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
        // The sweep stays under the lock as well: a start served meanwhile on another worker
        // would otherwise have its new core swept as a stray.
        EnterCriticalSection(&CoreLock);
        bool graceful = StopCore();
        const std::wstring core = ReadParameter(L"CoreBinary");
        if (!core.empty() && IsRegisteredCore(core)) graceful = SweepStrayCores(core) && graceful;
        LeaveCriticalSection(&CoreLock);
        SendJsonResponse(s, 200, StopBody(graceful));
    } else {
        SendJsonResponse(s, 404, kBodyNotFound);
    }
    closesocket(s);
}

// The requests that have arrived whole, served a few at a time, each on its own thread, so a
// slow one (a start waits up to 1.2 s for the core, a stop up to 11 s) holds only its own.
class Workers {
public:
    Workers(const ServiceConf& conf, int count) : m_conf(conf) {
        for (int i = 0; i < count; ++i) m_threads.emplace_back([this] { Run(); });
    }
    ~Workers() { Stop(); }

    void Push(Job job) {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(std::move(job));
            ++m_held;
        }
        m_wake.notify_one();
    }

    // Connections waiting for a worker or being served.
    size_t Held() const { return m_held.load(); }

    // Requests being served are finished; those still waiting are closed unanswered.
    void Stop() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_stopping) return;
            m_stopping = true;
            for (const Job& job : m_jobs) closesocket(job.socket);
            m_held -= m_jobs.size();
            m_jobs.clear();
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

private:
    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            Serve(job, m_conf);
            --m_held;
        }
    }

    const ServiceConf& m_conf;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::atomic<size_t> m_held{0};
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// ---- reading ----

// A connection whose request has not arrived whole. Reading never blocks: every reader is
// watched at once, so a caller that sends slowly or not at all costs the others nothing.
struct Reader {
    SOCKET socket = INVALID_SOCKET;
    RequestReader request;
    ULONGLONG acceptedAt = 0;
    ULONGLONG lastDataAt = 0;
    CallerMark caller;

    ULONGLONG Deadline() const { return std::min(lastDataAt + kReceiveTimeoutMs, acceptedAt + kRequestDeadlineMs); }
};

void MakeBlocking(SOCKET s) {
    WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    const DWORD limit = kSendTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

class RequestLoop {
public:
    RequestLoop(SOCKET listener, WSAEVENT netEvent, const ServiceConf& conf)
        : m_listener(listener), m_event(netEvent), m_workers(conf, kRequestWorkers) {}

    ~RequestLoop() {
        for (const Reader& r : m_readers) closesocket(r.socket);
        m_workers.Stop();
    }

    // Until the stop event; false when the wait itself failed (GetLastError tells why).
    bool Run() {
        const HANDLE waits[2] = {StopEvent, m_event};
        for (;;) {
            const DWORD w = WaitForMultipleObjects(2, waits, FALSE, WaitTime());
            if (w == WAIT_OBJECT_0) return true;
            if (w != WAIT_OBJECT_0 + 1 && w != WAIT_TIMEOUT) return false;
            // Reset before looking, so whatever arrives from here on signals again.
            WSAResetEvent(m_event);
            if (WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0) return true;
            AcceptPending();
            ReadReady();
            EndOverdue();
        }
    }

private:
    DWORD WaitTime() const {
        if (m_readers.empty()) return kLookMs;
        ULONGLONG next = m_readers.front().Deadline();
        for (const Reader& r : m_readers) next = std::min(next, r.Deadline());
        const ULONGLONG now = GetTickCount64();
        return next <= now ? 0 : DWORD(std::min<ULONGLONG>(next - now, kLookMs));
    }

    void AcceptPending() {
        for (;;) {
            const SOCKET c = accept(m_listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;  // none pending
            const CallerMark caller = MarkCaller();
            MakeNonInheritable(c);
            if (m_readers.size() + m_workers.Held() >= kMaxConnections) {
                if (m_readers.empty()) {
                    closesocket(c);
                    continue;
                }
                closesocket(m_readers.front().socket);
                m_readers.pop_front();
            }
            // It inherited the listener's association; from now on it reports its own reads.
            WSAEventSelect(c, m_event, FD_READ | FD_CLOSE);
            const ULONGLONG now = GetTickCount64();
            Reader r;
            r.socket = c;
            r.acceptedAt = now;
            r.lastDataAt = now;
            r.caller = caller;
            m_readers.push_back(std::move(r));
        }
    }

    void ReadReady() {
        if (m_readers.empty()) return;
        fd_set readable;
        FD_ZERO(&readable);
        for (const Reader& r : m_readers) FD_SET(r.socket, &readable);
        timeval now{0, 0};
        if (select(0, &readable, nullptr, nullptr, &now) <= 0) return;
        for (auto it = m_readers.begin(); it != m_readers.end();) {
            if (FD_ISSET(it->socket, &readable) && ReadFrom(*it)) {
                Dispatch(*it);
                it = m_readers.erase(it);
            } else {
                ++it;
            }
        }
    }

    // True once reading is over: the request is whole, the caller closed or failed.
    static bool ReadFrom(Reader& r) {
        char buf[kReceiveChunk];
        for (;;) {
            const int got = recv(r.socket, buf, int(sizeof buf), 0);
            if (got > 0) {
                r.lastDataAt = GetTickCount64();
                if (FeedRequest(r.request, std::string_view(buf, size_t(got)))) return true;
                continue;
            }
            return got == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
        }
    }

    // Readers past their time: what arrived is all there is.
    void EndOverdue() {
        const ULONGLONG now = GetTickCount64();
        for (auto it = m_readers.begin(); it != m_readers.end();) {
            if (now >= it->Deadline()) {
                Dispatch(*it);
                it = m_readers.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Dispatch(Reader& r) {
        Job job;
        job.socket = r.socket;
        job.caller = r.caller;
        if (!ParseRequest(r.request.buffer, job.request)) {
            closesocket(r.socket);
            return;
        }
        MakeBlocking(r.socket);
        if (DecideRoute(job.request.method, job.request.path) == Route::Version) {
            // Open to everybody and answered at once: it needs neither the check nor a worker.
            SendJsonResponse(r.socket, 200, VersionBody());
            closesocket(r.socket);
            return;
        }
        m_workers.Push(std::move(job));
    }

    SOCKET m_listener;
    WSAEVENT m_event;
    std::list<Reader> m_readers;  // in the order they were accepted
    Workers m_workers;
};

}  // namespace

CallerMark MarkCaller() {
    CallerMark caller;
    caller.read = Callers().Mark();
    caller.deadline = CallerTable::Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs);
    return caller;
}

bool VerifyPeer(SOCKET s, const CallerMark& caller) {
    const std::wstring gui = ReadParameter(L"GuiBinary");
    if (gui.empty()) return false;
    sockaddr_in peer{};
    int len = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
    const std::optional<uint32_t> owner = Callers().Owner(ntohs(peer.sin_port), caller.read, caller.deadline);
    if (!owner) {
        LogLine("caller check: no TCP table read in time");
        return false;
    }
    const DWORD pid = *owner;
    if (pid == 0) {
        LogLine("rejected peer port=%u: no owner in the TCP table", unsigned(ntohs(peer.sin_port)));
        return false;
    }
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) {
        LogLine("rejected peer pid=%lu: cannot open it (err=%lu)", pid, GetLastError());
        return false;
    }
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    const BOOL ok = QueryFullProcessImageNameW(h, 0, image, &size);
    const DWORD imageError = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) {
        LogLine("rejected peer pid=%lu: no image name (err=%lu)", pid, imageError);
        return false;
    }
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
        SOCKET s =
            WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) break;
        MakeNonInheritable(s);
        BOOL exclusive = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(conf.port + i));
        // A deep backlog: callers arriving together wait in it for the next accept, never
        // refused because a handful came first.
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, SOMAXCONN) == 0) {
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
    bool stopped;
    DWORD waitError = 0;
    {
        RequestLoop loop(listener, netEvent, conf);
        stopped = loop.Run();
        if (!stopped) waitError = GetLastError();
        // Leaving the block closes the readers and finishes the requests being served.
    }
    WSACloseEvent(netEvent);
    closesocket(listener);
    if (!stopped) LogLine("wait failed (err=%lu), exiting loop", waitError);
    StopTrackedCore();
    WSACleanup();
    if (!stopped) return ERROR_INVALID_HANDLE;
    LogLine("service loop exited");
    return ERROR_SUCCESS;
}

}  // namespace ostrel
