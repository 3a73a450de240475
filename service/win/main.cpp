// Entry point of ostrel.
#include "core/command_line.h"
#include "win/install.h"
#include "win/service_data.h"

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
            break;
    }
    ostrel::ServiceName.assign(cl.name.begin(), cl.name.end());
    CreateDirectoryW(ostrel::DataDirPath().c_str(), nullptr);
    switch (action) {
        case ostrel::Action::Install:
            return static_cast<int>(ostrel::InstallService(std::wstring(cl.core.begin(), cl.core.end()),
                                                           std::wstring(cl.gui.begin(), cl.gui.end())));
        case ostrel::Action::Uninstall:
            return static_cast<int>(ostrel::UninstallService());
        default:
            std::fputs("command not available in this build\n", stderr);
            return static_cast<int>(ostrel::ExitCode::Failed);
    }
}
