/*
 * Checks three Windows helpers against the live system instead of fakes: the per-user proxy
 * setting, the probe for a file held open, and the reading of a file's owner. The proxy tests
 * write the WinINet setting, read it back through query and finish by clearing it, so they share
 * state outside the process. The file tests work on fixed names in the temporary directory and
 * delete them at the end.
 */
#include "platform/windows/system_proxy_win.h"
#include "platform/windows/cache_probe.h"
#include "platform/windows/file_owner.h"

#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Only builds the path and creates nothing; GetTempPathW ends its result with a backslash, so the
// name is appended directly.
std::wstring tempFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

TEST(WinSystemProxy, SetsAndClearsTheUserProxy) {
    std::wstring error;
    ASSERT_TRUE(win_system_proxy::setHttpProxy(L"127.0.0.1", 12450, &error)) << std::string(error.begin(), error.end());
    win_system_proxy::State state;
    ASSERT_TRUE(win_system_proxy::query(&state, &error));
    EXPECT_TRUE(state.proxyEnabled);
    EXPECT_EQ(state.server, L"127.0.0.1:12450");

    ASSERT_TRUE(win_system_proxy::clear(&error));
    ASSERT_TRUE(win_system_proxy::query(&state, &error));
    EXPECT_FALSE(state.proxyEnabled);

    EXPECT_FALSE(win_system_proxy::setHttpProxy(L"127.0.0.1", 0, &error));
    EXPECT_FALSE(error.empty());
}

// The user's own setting as another program writes it reads back as it stands, so the
// client can tell it from its own. (Wine keeps neither the automatic-configuration flags nor
// per-protocol entries, so a clear that keeps a script is not checked here.)
TEST(WinSystemProxy, ReadsAnotherProgramsSettingBack) {
    std::wstring server = L"proxy.corp.example:3128";
    INTERNET_PER_CONN_OPTIONW options[2]{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    // The option takes a mutable pointer, hence the non-const string, which has to outlive the
    // call below.
    options[1].Value.pszValue = server.data();
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.dwOptionCount = 2;
    list.pOptions = options;
    // The null handle and the null connection name left by the zeroed list select the user's
    // default LAN settings, not one session's.
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list)));

    std::wstring error;
    win_system_proxy::State state;
    ASSERT_TRUE(win_system_proxy::query(&state, &error)) << std::string(error.begin(), error.end());
    EXPECT_TRUE(state.proxyEnabled);
    EXPECT_EQ(state.server, server);

    // Clearing also switches off a proxy that another program set.
    ASSERT_TRUE(win_system_proxy::clear(&error));
    ASSERT_TRUE(win_system_proxy::query(&state, &error));
    EXPECT_FALSE(state.proxyEnabled);
}

TEST(WinCacheProbe, AFileHeldWithoutDeleteSharingIsLocked) {
    const std::wstring path = tempFile(L"tovra-probe-cache.db");
    DeleteFileW(path.c_str());
    EXPECT_FALSE(win_cache_probe::isHeldOpen(path));  // missing: nobody holds it

    // Without FILE_SHARE_DELETE, others may still open the file to read or write, but deleting or
    // renaming it fails until this handle closes.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(win_cache_probe::isHeldOpen(path));
    CloseHandle(h);
    EXPECT_FALSE(win_cache_probe::isHeldOpen(path));
    // The probe must leave no ".probe" neighbour behind and keep the file under its own name.
    EXPECT_EQ(GetFileAttributesW((path + L".probe").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(path.c_str());
}

TEST(WinFileOwner, ReadsTheOwner) {
    const std::wstring path = tempFile(L"tovra-owner-test.conf");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const std::wstring sid = win_file_owner::ownerSid(path);
    // Searching backwards from position 0 can match only at the start, so 0 means the prefix is
    // there.
    EXPECT_EQ(sid.rfind(L"S-1-5-", 0), 0u);
    // The verdict must agree with the owner read back.
    const bool trusted = sid == L"S-1-5-18" || sid == L"S-1-5-32-544";
    EXPECT_EQ(win_file_owner::isOwnedBySystemOrAdministrators(path), trusted);
    // A missing file has no owner to read and counts as not owned by them.
    EXPECT_FALSE(win_file_owner::isOwnedBySystemOrAdministrators(path + L".missing"));
    DeleteFileW(path.c_str());
}

}  // namespace
