// Before winsock2.h: the loop selects over every connection it holds at once.
#define FD_SETSIZE 1024

#include "win/service_loop.h"

#include "core/caller_checks.h"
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
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

struct Job {
    SOCKET socket = INVALID_SOCKET;
    HttpRequest request;
    bool rightToken = false;
};

void Answer(SOCKET s, int status, const std::string& body) {
    SendJsonResponse(s, status, body);
    closesocket(s);
}

// ---- serving ----

// Only requests of the registered client with the right token get here.
void Serve(const Job& job) {
    const SOCKET s = job.socket;
    const HttpRequest& req = job.request;
    const Route route = DecideRoute(req.method, req.path);
    if (route == Route::Status) {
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

// The registered client's requests, served a few at a time, each on its own thread, so a slow
// one (a start waits up to 1.2 s for the core, a stop up to 11 s) holds only its own.
class Workers {
public:
    explicit Workers(int count) {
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
            Serve(job);
            --m_held;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::atomic<size_t> m_held{0};
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// ---- the caller check ----

// The verdict on one process, with the words its refusal is logged with.
struct ProcessVerdict {
    bool client = false;
    std::string refusal;
    size_t requests = 0;
};

ProcessVerdict JudgeProcess(DWORD pid, const std::wstring& gui) {
    ProcessVerdict verdict;
    char line[64];
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) {
        std::snprintf(line, sizeof line, ": cannot open it (err=%lu)", GetLastError());
        verdict.refusal = line;
        return verdict;
    }
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    const BOOL ok = QueryFullProcessImageNameW(h, 0, image, &size);
    const DWORD imageError = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) {
        std::snprintf(line, sizeof line, ": no image name (err=%lu)", imageError);
        verdict.refusal = line;
        return verdict;
    }
    const std::wstring path(image, size);
    verdict.client =
        CompareStringOrdinal(path.c_str(), int(path.size()), gui.c_str(), int(gui.size()), TRUE) == CSTR_EQUAL;
    if (!verdict.client) verdict.refusal = " path=" + WideToUtf8(path);
    return verdict;
}

// One line for what a check of many callers found alike.
std::string Times(size_t count) { return count > 1 ? " (" + std::to_string(count) + " requests)" : std::string(); }

// The requests whose caller is to be checked, and the thread that checks them: it reads the
// TCP table when one of them needs a read (the right token's at once, the others in batches),
// hands the registered client's requests to the workers first and answers every refusal itself.
class CallerChecker {
public:
    using Clock = CallerChecks::Clock;

    explicit CallerChecker(Workers& workers) : m_workers(workers), m_thread([this] { Run(); }) {}
    ~CallerChecker() { Stop(); }

    void Push(Job job, uint16_t peerPort, uint64_t mark, Clock::time_point deadline) {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            const uint64_t id = ++m_lastId;
            m_checks.Add({id, peerPort, mark, job.rightToken, Clock::now(), deadline});
            m_jobs.emplace(id, Waiting{std::move(job), peerPort});
            ++m_held;
        }
        m_wake.notify_one();
    }

    // Connections waiting for their check.
    size_t Held() const { return m_held.load(); }

    // A read under way is finished first; the requests still waiting are closed unanswered.
    void Stop() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_stopping) return;
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        for (const uint64_t id : m_checks.TakeAll()) closesocket(m_jobs[id].job.socket);
        m_jobs.clear();
        m_held = 0;
    }

private:
    struct Waiting {
        Job job;
        uint16_t peerPort = 0;
    };
    struct Done {
        CallerChecks::Settled settled;
        Waiting waiting;
    };

    void Run() {
        for (;;) {
            std::vector<Done> done;
            bool readNow = false;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                for (;;) {
                    if (m_stopping) return;
                    CallerChecks::Step step = m_checks.Next(Callers(), Clock::now());
                    for (const CallerChecks::Settled& s : step.settled) {
                        const auto it = m_jobs.find(s.id);
                        done.push_back(Done{s, std::move(it->second)});
                        m_jobs.erase(it);
                    }
                    readNow = step.readNow;
                    if (!done.empty() || readNow) break;
                    if (step.wakeAt) m_wake.wait_until(hold, *step.wakeAt);
                    else m_wake.wait(hold);
                }
            }
            Settle(done);
            m_held -= done.size();
            if (readNow && !Callers().Read()) {
                // A failing table fails again at once; callers past their deadline are let
                // go by the next look.
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait_for(hold, std::chrono::milliseconds(kRetryMs), [this] { return m_stopping; });
            }
        }
    }

    void Settle(std::vector<Done>& done) {
        if (done.empty()) return;
        std::wstring gui;
        bool guiRead = false;
        std::unordered_map<uint32_t, ProcessVerdict> processes;
        std::vector<SOCKET> untrusted, unauthorized;
        std::vector<uint16_t> unowned;
        size_t undecided = 0;
        for (Done& d : done) {
            const SOCKET s = d.waiting.job.socket;
            if (!d.settled.owner) {
                ++undecided;
                untrusted.push_back(s);
                continue;
            }
            const uint32_t pid = *d.settled.owner;
            if (pid == 0) {
                unowned.push_back(d.waiting.peerPort);
                untrusted.push_back(s);
                continue;
            }
            if (!guiRead) {
                gui = ReadParameter(L"GuiBinary");
                guiRead = true;
            }
            // No client registered: nobody passes.
            if (gui.empty()) {
                untrusted.push_back(s);
                continue;
            }
            auto it = processes.find(pid);
            if (it == processes.end()) it = processes.emplace(pid, JudgeProcess(pid, gui)).first;
            ++it->second.requests;
            if (!it->second.client) {
                untrusted.push_back(s);
            } else if (d.waiting.job.rightToken) {
                m_workers.Push(std::move(d.waiting.job));
            } else {
                unauthorized.push_back(s);
            }
        }
        // Logged before the answers: whoever reads an answer finds its line in the log.
        if (undecided) LogLine("caller check: no TCP table read in time%s", Times(undecided).c_str());
        if (unowned.size() == 1) {
            LogLine("rejected peer port=%u: no owner in the TCP table", unsigned(unowned.front()));
        } else if (!unowned.empty()) {
            LogLine("rejected %zu callers: no owner in the TCP table", unowned.size());
        }
        for (const auto& [pid, verdict] : processes) {
            if (!verdict.client) {
                LogLine("rejected peer pid=%lu%s%s", static_cast<unsigned long>(pid), verdict.refusal.c_str(),
                        Times(verdict.requests).c_str());
            }
        }
        for (const SOCKET s : unauthorized) Answer(s, 401, kBodyUnauthorized);
        for (const SOCKET s : untrusted) Answer(s, 401, kBodyUntrusted);
    }

    static constexpr unsigned kRetryMs = 50;

    Workers& m_workers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    CallerChecks m_checks;
    std::unordered_map<uint64_t, Waiting> m_jobs;
    uint64_t m_lastId = 0;
    std::atomic<size_t> m_held{0};
    bool m_stopping = false;
    std::thread m_thread;  // last: it runs on everything above
};

// ---- reading ----

// A connection whose request has not arrived whole. Reading never blocks: every reader is
// watched at once, so a caller that sends slowly or not at all costs the others nothing.
struct Reader {
    SOCKET socket = INVALID_SOCKET;
    RequestReader request;
    ULONGLONG acceptedAt = 0;
    ULONGLONG lastDataAt = 0;
    // Taken right after the accept: only a TCP table read begun after it may tell who owns
    // the connection, and no read is begun for it past its deadline.
    uint64_t mark = 0;
    CallerChecks::Clock::time_point checkDeadline;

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
        : m_listener(listener), m_event(netEvent), m_conf(conf), m_workers(kRequestWorkers), m_checker(m_workers) {}

    ~RequestLoop() {
        for (const Reader& r : m_readers) closesocket(r.socket);
        // The check hands requests to the workers: it ends first.
        m_checker.Stop();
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
            const uint64_t mark = Callers().Mark();
            const auto checkDeadline = CallerChecks::Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs);
            MakeNonInheritable(c);
            if (m_readers.size() + m_checker.Held() + m_workers.Held() >= kMaxConnections) {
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
            r.mark = mark;
            r.checkDeadline = checkDeadline;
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
        if (!ParseRequest(r.request.buffer, job.request)) {
            closesocket(r.socket);
            return;
        }
        MakeBlocking(r.socket);
        if (DecideRoute(job.request.method, job.request.path) == Route::Version) {
            // Open to everybody and answered at once: it needs neither the check nor a worker.
            Answer(r.socket, 200, VersionBody());
            return;
        }
        sockaddr_in peer{};
        int len = sizeof peer;
        if (getpeername(r.socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) {
            Answer(r.socket, 401, kBodyUntrusted);
            return;
        }
        // The token is looked at before the caller only to tell whose requests to read the table
        // for first; which refusal a caller gets still depends on the caller first.
        job.rightToken = TokenMatches(FindHeader(job.request.headerBlock, "x-auth-token"), m_conf.token);
        m_checker.Push(std::move(job), ntohs(peer.sin_port), r.mark, r.checkDeadline);
    }

    SOCKET m_listener;
    WSAEVENT m_event;
    const ServiceConf& m_conf;
    std::list<Reader> m_readers;  // in the order they were accepted
    Workers m_workers;
    CallerChecker m_checker;
};

}  // namespace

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
