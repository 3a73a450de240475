#pragma once
// The loopback HTTP API: the loop that reads requests, the caller check and the workers that
// serve the registered client.
#include <winsock2.h>
#include <windows.h>

#include "core/service_conf.h"

#include <cstdint>
#include <string>

namespace ostrel {

// Connections held at once, reading or being served. Past it the longest-waiting reader
// makes room, so a crowd of idle connections cannot lock a caller out.
constexpr size_t kMaxConnections = 512;
// Requests of the registered client served at once; more wait for a free worker. Refused
// callers never take one.
constexpr int kRequestWorkers = 8;
// Silence allowed between two pieces of a request, and the whole request's time to arrive;
// past the latter, counted from the accept, no TCP table read is begun for its caller check.
constexpr unsigned kReceiveTimeoutMs = 5000;
constexpr unsigned kRequestDeadlineMs = 10000;

// 0, 5, 6, 1231 or 10048.
DWORD RunServiceLoop();
void SendJsonResponse(SOCKET s, int status, const std::string& body);

}  // namespace ostrel
