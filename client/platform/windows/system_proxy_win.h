#pragma once
// The current user's proxy setting through WinINet per-connection options (plain Win32).
#include <string>

namespace win_system_proxy {

struct State {
    bool proxyEnabled = false;
    std::wstring server;
    std::wstring bypass;
};

// Points the LAN connection at host:port for every protocol; false with *error set on failure.
bool setHttpProxy(const std::wstring& host, int port, std::wstring* error = nullptr);
// The manual proxy off; an automatic configuration the user has stays as it is.
bool clear(std::wstring* error = nullptr);
bool query(State* state, std::wstring* error = nullptr);

}  // namespace win_system_proxy
