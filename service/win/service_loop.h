#pragma once
// The loopback HTTP API: the loop that reads requests, the workers that serve them and the
// caller check.
#include <winsock2.h>
#include <windows.h>

#include "core/service_conf.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace ostrel {

// Connections held at once, reading or being served. Past it the longest-waiting reader
// makes room, so a crowd of idle connections cannot lock a caller out.
constexpr size_t kMaxConnections = 512;
// Requests served at once; more complete requests wait for a free worker.
constexpr int kRequestWorkers = 8;
// Silence allowed between two pieces of a request, and the whole request's time to arrive.
constexpr unsigned kReceiveTimeoutMs = 5000;
constexpr unsigned kRequestDeadlineMs = 10000;

// 0, 5, 6, 1231 or 10048.
DWORD RunServiceLoop();
void SendJsonResponse(SOCKET s, int status, const std::string& body);
// Taken right after a connection was accepted: only a TCP table read begun after that moment
// may tell who owns the connection, and the check waits for one no longer than the request's
// own deadline.
struct CallerMark {
    uint64_t read = 0;
    std::chrono::steady_clock::time_point deadline;
};
CallerMark MarkCaller();
// The caller check.
bool VerifyPeer(SOCKET s, const CallerMark& caller);

}  // namespace ostrel
