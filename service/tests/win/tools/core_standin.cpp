// Stand-in for the core program: "run -c <config>", where the config's first word picks what
// it does: "stay" (run until a break or until killed), "fatal" (print a fatal line and exit at
// once), "silent" (exit at once without output).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

BOOL WINAPI OnBreak(DWORD) { ExitProcess(0); }

std::string ReadMode(const wchar_t* path) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return {};
    char buf[64] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string mode(buf);
    return mode.substr(0, mode.find_first_of(" \r\n"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || std::wcscmp(argv[1], L"run") != 0 || std::wcscmp(argv[2], L"-c") != 0) return 64;
    const std::string mode = ReadMode(argv[3]);
    if (mode == "fatal") {
        std::fputs("starting\r\n", stderr);
        std::fputs("FATAL[0000] start service: stand-in \"core\"\tfailed\r\n", stderr);
        return 1;
    }
    if (mode == "silent") return 0;
    if (mode != "stay") return 65;
    SetConsoleCtrlHandler(OnBreak, TRUE);
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    char utf8[4 * MAX_PATH];
    const int n = WideCharToMultiByte(CP_UTF8, 0, cwd, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("cwd=%s\n", n > 0 ? utf8 : "?");
    std::fflush(stdout);
    for (;;) Sleep(1000);
}
