// The real ostrel.exe under Wine: command-line errors and their exit codes.
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>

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
        // The name becomes a folder, a registry key and a command line: only plain names,
        // none that Windows would read as another folder or as a device.
        {L"console --name ..", 2, "invalid service name '..': "},
        {L"console --name ..\\..\\Windows", 2, "invalid service name '..\\..\\Windows': "},
        {L"console --name \"a b\"", 2, "invalid service name 'a b': "},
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

}  // namespace
