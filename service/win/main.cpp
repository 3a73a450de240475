// Entry point of ostrel.
#include "core/command_line.h"
#include "win/data_dir.h"
#include "win/service_main.h"
#include "win/service_state.h"

#include "win/install.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// Turns the arguments into one action, runs it and returns its result as the process exit code.
// The core lock is initialised first because the service's threads enter it later. Usage and
// invalid-name endings return before ServiceName is set; the data directory's path is built from
// that name, so the directory is created only after the assignment and before the action is
// dispatched.
int wmain(int argc, wchar_t** argv) {
    ostrel::InitCoreLock();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        // wchar_t is 16 bits wide on Windows, so the UTF-16 units are reinterpreted without
        // conversion.
        args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    }
    const ostrel::CommandLine cl = ostrel::ParseCommandLine(args);
    const ostrel::Action action = ostrel::DecideAction(cl);
    if (action == ostrel::Action::PrintUsage) {
        std::fputs(ostrel::kUsageText, stderr);
        return static_cast<int>(ostrel::ExitCode::Usage);
    }
    if (action == ostrel::Action::InvalidName) {
        std::fputs(ostrel::InvalidNameText(cl.name).c_str(), stderr);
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
    case ostrel::Action::Console: return ostrel::RunConsole();
    case ostrel::Action::Run: return ostrel::RunUnderServiceManager();
    case ostrel::Action::Install:
        return static_cast<int>(ostrel::InstallService(std::wstring(cl.core.begin(), cl.core.end()),
                                                       std::wstring(cl.gui.begin(), cl.gui.end())));
    case ostrel::Action::Uninstall: return static_cast<int>(ostrel::UninstallService());
    // Both have already returned above, before ServiceName was touched.
    case ostrel::Action::PrintUsage:
    case ostrel::Action::InvalidName: break;
    }
    return static_cast<int>(ostrel::ExitCode::Usage);
}
