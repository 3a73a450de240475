#pragma once
// The loopback HTTP API: the accept loop, the request handler and the caller check.
#include <winsock2.h>
#include <windows.h>

#include "core/service_conf.h"

#include <cstdint>
#include <string>

namespace ostrel {

// 0, 5, 6, 1231 or 10048.
DWORD RunServiceLoop();
void HandleRequest(SOCKET s, const ServiceConf& conf);
void SendJsonResponse(SOCKET s, int status, const std::string& body);
bool VerifyPeer(SOCKET s);
DWORD FindLoopbackOwnerPid(uint16_t peerPort, uint16_t listenPort);

}  // namespace ostrel
