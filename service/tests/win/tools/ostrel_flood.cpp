// Other local programs flooding the service:
//   ostrel_flood <port> <callers> <token> <flooding-event> <stop-event>
// Each caller asks for /status again as soon as it has its answer, half of them with the
// service's token and half with a wrong one, until the stop event is set; the flooding event is
// set once every caller has had an answer. Then it prints "answered=N untrusted=N other=N" and
// the first other reply.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s += char(*w);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 6) return 2;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const u_short port = u_short(_wtoi(argv[1]));
    const int callers = _wtoi(argv[2]);
    const std::string token = Narrow(argv[3]);
    HANDLE flooding = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
    if (!flooding || !stop) return 3;
    const auto stopped = [stop] { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; };

    std::atomic<long> answered{0}, untrusted{0}, other{0};
    std::atomic<int> started{0};
    std::mutex lock;
    std::string firstOther;
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        const std::string request =
            "GET /status HTTP/1.1\r\nX-Auth-Token: " + (i % 2 ? token : "not-" + token) + "\r\n\r\n";
        threads.emplace_back([&, request] {
            bool first = true;
            while (!stopped()) {
                SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                addr.sin_port = htons(port);
                if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                    closesocket(s);
                    Sleep(100);
                    continue;
                }
                send(s, request.data(), int(request.size()), 0);
                // Short waits, so a stop is seen while a reply is still to come; a request
                // cut off by the stop is not counted.
                const DWORD slice = 500;
                setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&slice), sizeof slice);
                std::string reply;
                bool closed = false;
                while (!closed && !stopped()) {
                    char buf[1024];
                    const int got = recv(s, buf, sizeof buf, 0);
                    if (got > 0) reply.append(buf, size_t(got));
                    else closed = got == 0 || WSAGetLastError() != WSAETIMEDOUT;
                }
                closesocket(s);
                if (!closed) break;
                ++answered;
                if (first && ++started == callers) SetEvent(flooding);
                first = false;
                if (reply.rfind("HTTP/1.1 401 ", 0) == 0 &&
                    reply.find("{\"ok\":false,\"error\":\"untrusted caller\"}") != std::string::npos) {
                    ++untrusted;
                } else {
                    ++other;
                    const std::lock_guard<std::mutex> hold(lock);
                    if (firstOther.empty()) firstOther = reply.empty() ? "(closed without an answer)" : reply;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::printf("answered=%ld untrusted=%ld other=%ld\n%s\n", answered.load(), untrusted.load(), other.load(),
                firstOther.c_str());
    return 0;
}
