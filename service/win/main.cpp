// Entry point of ostrel.
#include "core/command_line.h"
#include "win/data_dir.h"
#include "win/service_main.h"
#include "win/service_state.h"

#if __has_include("win/install.h")
#include "win/install.h"
#define OSTREL_HAVE_INSTALL 1
#endif

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    ostrel::InitCoreLock();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    }
    const ostrel::CommandLine cl = ostrel::ParseCommandLine(args);
    const ostrel::Action action = ostrel::DecideAction(cl);
    if (action == ostrel::Action::PrintUsage) {
        std::fputs(ostrel::kUsageText, stderr);
        return static_cast<int>(ostrel::ExitCode::Usage);
    }
    ostrel::ServiceName.assign(cl.name.begin(), cl.name.end());
    ostrel::CreateDataDirectory();
    switch (action) {
        case ostrel::Action::InstallNeedsCore:
            std::fputs(ostrel::kInstallNeedsCoreText, stderr);
            return static_cast<int>(ostrel::ExitCode::Usage);
        case ostrel::Action::UnknownCommand:
            std::fputs(ostrel::kUnknownCommandText, stderr);
            return static_cast<int>(ostrel::ExitCode::Usage);
        case ostrel::Action::Console:
            return ostrel::RunConsole();
        case ostrel::Action::Run:
            return ostrel::RunUnderServiceManager();
#ifdef OSTREL_HAVE_INSTALL
        case ostrel::Action::Install:
            return ostrel::InstallService(std::wstring(cl.core.begin(), cl.core.end()),
                                          std::wstring(cl.gui.begin(), cl.gui.end()));
        case ostrel::Action::Uninstall:
            return ostrel::UninstallService();
#endif
        default:
            std::fputs("install and uninstall are not available in this build\n", stderr);
            return static_cast<int>(ostrel::ExitCode::Failed);
    }
}
