// Test-only: the register-and-start half of install, which Wine cannot reach through the real
// command (it reports every folder as owned by the user, so the folder check refuses).
// usage: ostrel_register --name <service> --core <path> [--gui <path>] [--fresh]
#include "win/data_dir.h"
#include "win/install.h"
#include "win/service_state.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    std::wstring core, gui;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--fresh") fresh = true;
        else if (i + 1 < argc && a == L"--name") ostrel::ServiceName = argv[++i];
        else if (i + 1 < argc && a == L"--core") core = argv[++i];
        else if (i + 1 < argc && a == L"--gui") gui = argv[++i];
    }
    if (ostrel::ServiceName.empty() || core.empty()) {
        std::fputs("usage: ostrel_register --name <service> --core <path> [--gui <path>] [--fresh]\n", stderr);
        return 2;
    }
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring ostrelExe(self, n);
    ostrelExe = ostrel::ParentDirectory(ostrelExe) + L"\\ostrel.exe";
    ostrel::CreateDataDirectory();
    return static_cast<int>(ostrel::RegisterAndStartService(ostrelExe, core, gui, fresh));
}
