#pragma once
// The current user's proxy setting through WinINet per-connection options, with the copy of
// it that the registry keeps beside them (plain Win32).
#include <windows.h>

#include <string>

namespace win_system_proxy {

struct State {
    // The per-connection flags (PROXY_TYPE_*): the manual proxy, an automatic configuration
    // script, automatic detection. "ProxyEnable" in the registry is the manual proxy's bit.
    DWORD flags = 0;
    bool proxyEnabled = false;
    // The registry's "ProxyServer", "ProxyOverride" and "AutoConfigURL"; empty when it has
    // none. The registry's copy is read because it holds them as written, per-protocol
    // entries included, where a WinINet that keeps less (Wine's) answers with part of them.
    std::wstring server;
    std::wstring bypass;
    std::wstring autoConfigUrl;
};

// Points the LAN connection at host:port for every protocol; false with *error set on failure.
bool setHttpProxy(const std::wstring& host, int port, std::wstring* error = nullptr);
// The manual proxy off; an automatic configuration the user has stays as it is.
bool clear(std::wstring* error = nullptr);
bool query(State* state, std::wstring* error = nullptr);
// Writes the flags and the three texts of state (proxyEnabled is not read), to the options
// and to the registry's copy: a setting read earlier with query comes back as it was.
bool restore(const State& state, std::wstring* error = nullptr);

}  // namespace win_system_proxy
