#include "platform/windows/system_proxy_win.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

namespace win_system_proxy {
namespace {

void setError(std::wstring* error, const wchar_t* what) {
    if (error) *error = std::wstring(what) + L" failed (" + std::to_wstring(GetLastError()) + L")";
}

bool apply(std::vector<INTERNET_PER_CONN_OPTIONW>& options, std::wstring* error) {
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;  // the LAN settings
    list.dwOptionCount = static_cast<DWORD>(options.size());
    list.pOptions = options.data();
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list))) {
        setError(error, L"InternetSetOption");
        return false;
    }
    // Running programs re-read the setting only when told.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return true;
}

}  // namespace

bool setHttpProxy(const std::wstring& host, int port, std::wstring* error) {
    if (host.empty() || port < 1 || port > 65535) {
        if (error) *error = L"invalid proxy address";
        return false;
    }
    std::wstring server = host + L":" + std::to_wstring(port);
    std::wstring bypass = L"localhost;127.*;<local>";
    std::vector<INTERNET_PER_CONN_OPTIONW> options(3);
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = server.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.data();
    return apply(options, error);
}

bool clear(std::wstring* error) {
    INTERNET_PER_CONN_OPTIONW flags{};
    flags.dwOption = INTERNET_PER_CONN_FLAGS;
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.dwOptionCount = 1;
    list.pOptions = &flags;
    DWORD size = sizeof(list);
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        setError(error, L"InternetQueryOption");
        return false;
    }
    std::vector<INTERNET_PER_CONN_OPTIONW> options(1);
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = (flags.Value.dwValue & ~DWORD(PROXY_TYPE_PROXY)) | PROXY_TYPE_DIRECT;
    return apply(options, error);
}

bool query(State* state, std::wstring* error) {
    INTERNET_PER_CONN_OPTIONW options[3]{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.dwOptionCount = 3;
    list.pOptions = options;
    DWORD size = sizeof(list);
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        setError(error, L"InternetQueryOption");
        return false;
    }
    state->proxyEnabled = (options[0].Value.dwValue & PROXY_TYPE_PROXY) != 0;
    state->server = options[1].Value.pszValue ? options[1].Value.pszValue : L"";
    state->bypass = options[2].Value.pszValue ? options[2].Value.pszValue : L"";
    if (options[1].Value.pszValue) GlobalFree(options[1].Value.pszValue);
    if (options[2].Value.pszValue) GlobalFree(options[2].Value.pszValue);
    return true;
}

}  // namespace win_system_proxy
