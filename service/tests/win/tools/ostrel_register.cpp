// Test-only: the register-and-start half of install, which Wine cannot reach through the real
// command (it reports every folder as owned by the user, so the folder check refuses).
// usage: ostrel_register install --name <service> --core <path> [--gui <path>] [--fresh]
#include "core/command_line.h"
#include "win/data_dir.h"
#include "win/install.h"
#include "win/service_state.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    // The install's own command line and checks of it: the same arguments as "install", the
    // name refused as the real command refuses it.
    std::vector<std::u16string> args;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        if (std::wstring(argv[i]) == L"--fresh") fresh = true;
    }
    const ostrel::CommandLine cl = ostrel::ParseCommandLine(args);
    const ostrel::Action action = ostrel::DecideAction(cl);
    if (action == ostrel::Action::InvalidName) {
        std::fputs(ostrel::InvalidNameText(cl.name).c_str(), stderr);
        return 2;
    }
    if (action != ostrel::Action::Install) {
        std::fputs("usage: ostrel_register install --name <service> --core <path> [--gui <path>] [--fresh]\n", stderr);
        return 2;
    }
    ostrel::ServiceName.assign(cl.name.begin(), cl.name.end());
    const std::wstring core(cl.core.begin(), cl.core.end());
    const std::wstring gui(cl.gui.begin(), cl.gui.end());
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring ostrelExe(self, n);
    ostrelExe = ostrel::ParentDirectory(ostrelExe) + L"\\ostrel.exe";
    ostrel::CreateDataDirectory();
    return static_cast<int>(ostrel::RegisterAndStartService(ostrelExe, core, gui, fresh));
}
