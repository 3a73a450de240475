// The real ostrel.exe under Wine: command-line errors and their exit codes.
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(OstrelExe, UsageErrors) {
    struct Case {
        const wchar_t* args;
        DWORD exitCode;
        const char* err;
    } cases[] = {
        {L"", 2,
         "usage: ostrel.exe <install|uninstall|run|console> --name <service-name> "
         "[--core <sing-box.exe>] [--gui <app.exe>]\n"},
        {L"run", 2, "usage: ostrel.exe"},
        {L"--name x install --core", 2, "install requires --core <sing-box.exe>\n"},
        {L"Install --name x", 2, "unknown command\n"},
        // The name becomes a folder, a registry key and a command line: none that Windows
        // would read as another folder or as a device.
        {L"console --name ..", 2, "invalid service name '..': "},
        {L"console --name ..\\..\\Windows", 2, "invalid service name '..\\..\\Windows': "},
        {L"console --name \"a b \"", 2, "invalid service name 'a b ': "},
        {L"console --name \"a%PATH%\"", 2, "invalid service name 'a%PATH%': "},
        {L"console --name x.", 2, "invalid service name 'x.': "},
        {L"console --name ...", 2, "invalid service name '...': "},
        {L"console --name CON", 2, "invalid service name 'CON': "},
        {L"console --name NUL", 2, "invalid service name 'NUL': "},
        {L"console --name COM1", 2, "invalid service name 'COM1': "},
        {L"install --name aux.json --core C:\\x\\sing-box.exe", 2, "invalid service name 'aux.json': "},
    };
    for (const auto& c : cases) {
        const auto r = testwin::Run(L"ostrel.exe", c.args);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // The C runtime writes text-mode line ends.
        std::string err = r.err;
        err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << "stderr was: " << err;
    }
}

// Every name a renamed client program gives is taken as it is, as its own folder below
// ProgramData; a refused one ends with its message and leaves no folder.
TEST(OstrelExe, ServiceNamesInAnyScript) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring programData = std::wstring(temp) + L"ostrel-names-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(programData.c_str(), nullptr);
    wchar_t saved[MAX_PATH] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"ProgramData", saved, MAX_PATH);
    SetEnvironmentVariableW(L"ProgramData", programData.c_str());
    struct Case {
        std::wstring name;
        bool accepted;
    } cases[] = {
        {L"tovra-ostrel", true},
        {L"my vpn-ostrel", true},
        {L"tovra (1)-ostrel", true},
        {L"tovra [beta] {2}-ostrel", true},
        {L"\u7F51\u7EDC\u52A0\u901F\u5668-ostrel", true},
        {L"\u4E2D", true},
        {L"\U0001F680 rocket-ostrel", true},
        {L"tovra 100%-ostrel", false},
        {L"a|b", false},
        {L"a*b", false},
        {L"x.", false},
        {L"x ", false},
        {L"CON", false},
        {std::wstring(201, L'a'), false},
    };
    for (const auto& c : cases) {
        const std::string shown(c.name.begin(), c.name.end());
        // A command it does not know: the folder is made first, then the command refused.
        const auto r = testwin::Run(L"ostrel.exe", L"check --name " + testwin::Quote(c.name));
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 2u) << shown;
        const std::wstring folder = programData + L"\\" + c.name;
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        const bool made = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(made, c.accepted) << shown << ": " << r.err;
        EXPECT_EQ(r.err.find(c.accepted ? "unknown command" : "invalid service name '"), 0u) << shown << ": " << r.err;
        RemoveDirectoryW(folder.c_str());
    }
    RemoveDirectoryW(programData.c_str());
    SetEnvironmentVariableW(L"ProgramData", savedLength ? saved : nullptr);
}

}  // namespace
