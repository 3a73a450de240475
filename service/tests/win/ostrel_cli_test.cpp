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
        {L"", 2, "usage: ostrel.exe <install|uninstall|run|console> --name <service-name> "
                 "[--core <sing-box.exe>] [--gui <app.exe>]\n"},
        {L"run", 2, "usage: ostrel.exe"},
        {L"--name x install --core", 2, "install requires --core <sing-box.exe>\n"},
        {L"Install --name x", 2, "unknown command\n"},
        // The name becomes a folder, a registry key and a command line: only plain names.
        {L"console --name ..", 2, "usage: ostrel.exe"},
        {L"console --name ..\\..\\Windows", 2, "usage: ostrel.exe"},
        {L"console --name \"a b\"", 2, "usage: ostrel.exe"},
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
