// Entry point of ostrel.
#include "core/command_line.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    }
    const ostrel::CommandLine cl = ostrel::ParseCommandLine(args);
    const ostrel::Action action = ostrel::DecideAction(cl);
    switch (action) {
        case ostrel::Action::PrintUsage:
            std::fputs(ostrel::kUsageText, stderr);
            return static_cast<int>(ostrel::ExitCode::Usage);
        case ostrel::Action::InstallNeedsCore:
            std::fputs(ostrel::kInstallNeedsCoreText, stderr);
            return static_cast<int>(ostrel::ExitCode::Usage);
        case ostrel::Action::UnknownCommand:
            std::fputs(ostrel::kUnknownCommandText, stderr);
            return static_cast<int>(ostrel::ExitCode::Usage);
        default:
            std::fputs("command not available in this build\n", stderr);
            return static_cast<int>(ostrel::ExitCode::Failed);
    }
}
