/*
 * Keeps a hidden window that hears the end of the session and passes it to a callback. The
 * callback lives on the heap, its pointer in the window's user data, from createWindow until the
 * window is destroyed.
 */
#include "platform/windows/session_end_window.h"

#include <windows.h>

namespace win_session_end {
namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
        if (wParam) {
            // Null while the window is still being created, as the pointer is stored only
            // afterwards.
            if (auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                (*handler)((lParam & ENDSESSION_LOGOFF) ? "log-off" : "shut-down");
        }
        return 0;
    case WM_NCDESTROY:
        // The last message a window gets, so no later one can need the handler.
        delete reinterpret_cast<Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void* createWindow(Handler onEnd) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second window of the process finds the class made.
    RegisterClassW(&windowClass);
    HWND window =
        CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return nullptr;
    // The window owns this copy from here on; allocating it after the null check leaves nothing to
    // free when creation fails.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Handler(std::move(onEnd))));
    return window;
}

}  // namespace win_session_end
