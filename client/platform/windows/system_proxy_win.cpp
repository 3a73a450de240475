/*
 * Reads and writes the current user's proxy in two places: WinINet's per-connection options and
 * the text values the registry keeps beside them. Setting a proxy builds a State and hands it to
 * restore, which applies the options first and then the registry's texts. Reading takes the flags
 * from WinINet and the texts from the registry. Clearing touches the flags alone. Each write of
 * options goes through apply, which also announces the change; failures come back as false, with a
 * text when the caller passed a place for it.
 */
#include "platform/windows/system_proxy_win.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

namespace win_system_proxy {
namespace {

const wchar_t kSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// readTexts and writeTexts pair these names by index with server, bypass and autoConfigUrl, so the
// order must match in all three places.
const wchar_t* const kTextValues[] = {L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"};

// Reads the thread's last error, so it has to run straight after the failed call, before another
// API call can overwrite it.
void setError(std::wstring* error, const wchar_t* what) {
    if (error) *error = std::wstring(what) + L" failed (" + std::to_wstring(GetLastError()) + L")";
}

// For the registry functions, which return their error code instead of leaving it in GetLastError.
void setError(std::wstring* error, const wchar_t* what, LSTATUS status) {
    if (error) *error = std::wstring(what) + L" failed (" + std::to_wstring(status) + L")";
}

bool apply(std::vector<INTERNET_PER_CONN_OPTIONW>& options, std::wstring* error) {
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;  // the LAN settings
    list.dwOptionCount = static_cast<DWORD>(options.size());
    // The list only points into the vector, which must stay alive and unresized until the call
    // returns.
    list.pOptions = options.data();
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list))) {
        setError(error, L"InternetSetOption");
        return false;
    }
    // Running programs re-read the setting only when told.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    // The results of both notices are ignored: the setting is already stored by now, and that
    // alone decides the return value.
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return true;
}

// The registry's texts as they stand; an absent value reads as empty.
bool readTexts(State* state, std::wstring* error) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key);
    // No key means no texts, which a fresh State already stands for with its empty strings.
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) {
        setError(error, L"RegOpenKeyEx", status);
        return false;
    }
    std::wstring* const texts[] = {&state->server, &state->bypass, &state->autoConfigUrl};
    for (int i = 0; i < 3; ++i) {
        std::wstring& text = *texts[i];
        text.clear();
        DWORD bytes = 0;
        status = RegGetValueW(key, nullptr, kTextValues[i], RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                              nullptr, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) continue;
        // The first call only measures. Two bytes are a lone terminator, so such a value stays
        // empty without a second read.
        if (status == ERROR_SUCCESS && bytes > sizeof(wchar_t)) {
            // One character more than measured: "a:80" measures 10 bytes with its terminator, so
            // the buffer has 6 characters and 12 bytes are offered to the second call.
            std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1);
            bytes = DWORD(data.size() * sizeof(wchar_t));
            status = RegGetValueW(key, nullptr, kTextValues[i], RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                  nullptr, data.data(), &bytes);
            // Copies up to the first null, so the terminator and the spare character stay out of
            // the text.
            if (status == ERROR_SUCCESS) text.assign(data.data());
        }
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            setError(error, L"RegGetValue", status);
            return false;
        }
    }
    RegCloseKey(key);
    return true;
}

// The registry's copy made to say what the options say: each text as given, an empty one
// removed.
bool writeTexts(const State& state, std::wstring* error) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        setError(error, L"RegCreateKeyEx", status);
        return false;
    }
    const std::wstring* const texts[] = {&state.server, &state.bypass, &state.autoConfigUrl};
    for (int i = 0; i < 3; ++i) {
        const std::wstring& text = *texts[i];
        if (text.empty()) {
            status = RegDeleteValueW(key, kTextValues[i]);
            // A value that was never there is already in the wanted state.
            if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
        } else {
            // REG_SZ data counts its terminator in bytes: "a:80" is written as (4 + 1) * 2 = 10.
            status = RegSetValueExW(key, kTextValues[i], 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    DWORD((text.size() + 1) * sizeof(wchar_t)));
        }
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            setError(error, L"RegSetValueEx", status);
            return false;
        }
    }
    RegCloseKey(key);
    return true;
}

}  // namespace

bool setHttpProxy(const std::wstring& host, int port, std::wstring* error) {
    if (host.empty() || port < 1 || port > 65535) {
        if (error) *error = L"invalid proxy address";
        return false;
    }
    // Without the script: an automatic configuration would take precedence over the manual
    // proxy. The caller keeps what it found, to put it back.
    State state;
    // proxyEnabled can stay false here, since restore goes by flags alone.
    state.flags = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
    state.server = host + L":" + std::to_wstring(port);
    // WinInetProxy::httpProxyValues describes this same write, so its bypass text and flags must
    // change together with these. <local> is WinINet's word for host names without a dot.
    state.bypass = L"localhost;127.*;<local>";
    return restore(state, error);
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
    // Only the manual proxy's bit goes. With direct 1, manual 2 and script 4, flags of 7 become (7
    // & ~2) | 1 = 5, so the script stays on. The server text is not part of the list and is left
    // as stored.
    options[0].Value.dwValue = (flags.Value.dwValue & ~DWORD(PROXY_TYPE_PROXY)) | PROXY_TYPE_DIRECT;
    return apply(options, error);
}

bool query(State* state, std::wstring* error) {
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
    // Set before the texts are read, so a false from readTexts can leave state partly filled; use
    // it only after true.
    state->flags = flags.Value.dwValue;
    state->proxyEnabled = (flags.Value.dwValue & PROXY_TYPE_PROXY) != 0;
    return readTexts(state, error);
}

bool restore(const State& state, std::wstring* error) {
    // Empty texts go as none at all: WinINet then removes the value instead of keeping an
    // empty one, as it was before the client's write.
    std::wstring server = state.server, bypass = state.bypass, script = state.autoConfigUrl;
    std::vector<INTERNET_PER_CONN_OPTIONW> options(4);
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = state.flags;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = server.empty() ? nullptr : server.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.empty() ? nullptr : bypass.data();
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    options[3].Value.pszValue = script.empty() ? nullptr : script.data();
    // The registry is written only once WinINet has accepted the options. If writeTexts then
    // fails, the result is false although the options are already in force.
    return apply(options, error) && writeTexts(state, error);
}

}  // namespace win_system_proxy
