// Test client for the service's API: ostrel_client <port> <method> <path> <token|-> [body].
// Prints the whole reply; exit 1 when it cannot connect.
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The first call returns a size that counts the terminating zero, so the string is made one
// shorter: "é" gives n = 3 and a string of 2 bytes. Empty or unconvertible text gives an empty
// string.
std::string Utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(u_short(_wtoi(argv[1])));
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    const std::string body = argc > 5 ? Utf8(argv[5]) : std::string();
    std::string req = Utf8(argv[2]) + " " + Utf8(argv[3]) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (std::wstring(argv[4]) != L"-") req += "X-Auth-Token: " + Utf8(argv[4]) + "\r\n";
    // The length is counted in UTF-8 bytes, not characters, and is sent as 0 when there is no
    // body.
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send(s, req.data(), int(req.size()), 0);
    // No length is parsed from the reply: reading goes on until the peer closes the connection or
    // recv fails.
    std::string reply;
    char buf[4096];
    int got;
    while ((got = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(got));
    closesocket(s);
    // In text mode the C runtime would turn \n into \r\n and change the reply.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}
