// A Win32 stand-in child for the native layer's tests: "run -c FILE" writes FILE.started,
// and on a console break writes FILE.stopped and ends with 0. When FILE holds the word
// "ignore" it ignores the break, so only termination ends it; when it holds "exit N" it
// ends by itself with code N once FILE.go exists, as a core that fails while running.
// It prints one line on standard output and one on standard error as it starts.
// "own FILE" starts "run -c FILE" of itself through the native layer, writes the child's
// process id to FILE.pid and exits without any clean-up, as a crashing client would.
#include "platform/windows/native_layer_win.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring g_config;

void touch(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

BOOL WINAPI onControl(DWORD event) {
    if (event == CTRL_BREAK_EVENT || event == CTRL_C_EVENT) {
        touch(g_config + L".stopped");
        ExitProcess(0);
    }
    return FALSE;
}

BOOL WINAPI ignoreControl(DWORD event) { return event == CTRL_BREAK_EVENT || event == CTRL_C_EVENT; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"own") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        auto* core = new win_native::CoreProcess();  // never destroyed: only the job may end the child
        if (!core->start(self, argv[2], nullptr)) return 3;
        const std::string pid = std::to_string(core->processId());
        HANDLE out = CreateFileW((std::wstring(argv[2]) + L".pid").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(out, pid.data(), DWORD(pid.size()), &written, nullptr);
        CloseHandle(out);
        ExitProcess(0);
    }
    if (argc < 4 || std::wstring(argv[1]) != L"run" || std::wstring(argv[2]) != L"-c") return 2;
    g_config = argv[3];
    char content[64] = {};
    DWORD got = 0;
    HANDLE file = CreateFileW(g_config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, content, sizeof content - 1, &got, nullptr);
        CloseHandle(file);
    }
    const std::string text(content);
    const bool ignore = text.find("ignore") != std::string::npos;
    SetConsoleCtrlHandler(ignore ? ignoreControl : onControl, TRUE);
    // What a core prints as it starts: a line on each stream, the address of the panel among them.
    std::fputs("INFO[0000] subscribe https://panel.example/api/v1/client/subscribe?token=a1b2c3d4e5f6\n", stdout);
    std::fflush(stdout);
    std::fputs("WARN[0000] stand-in on standard error\n", stderr);
    std::fflush(stderr);
    touch(g_config + L".started");
    if (const size_t at = text.find("exit "); at != std::string::npos) {
        while (GetFileAttributesW((g_config + L".go").c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
        ExitProcess(static_cast<UINT>(std::stoul(text.substr(at + 5))));
    }
    for (;;) Sleep(1000);
}
