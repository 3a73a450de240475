#pragma once
// A process's session-end window as Windows finds the windows it tells of the session's end:
// a top-level window of that process with the shell's class; nullptr when there is none.
#include "platform/windows/session_end_window.h"

#include <windows.h>

#include <string>

namespace win_test {

inline HWND sessionEndWindowOf(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner != s->pid || std::wstring(name) != win_session_end::kWindowClass) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace win_test
