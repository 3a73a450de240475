#pragma once
// The end of the desktop session as Windows tells it: before a log-off or shut-down it asks
// every top-level window, hidden ones too, whether the session may end (WM_QUERYENDSESSION),
// then tells it that it ends (WM_ENDSESSION) and may end the process as soon as that second
// message is answered. A message-only window hears neither, so this is a hidden top-level
// window of its own.
#include <functional>

namespace win_session_end {

// The class name of the window (tests find it by it).
inline constexpr wchar_t kWindowClass[] = L"TovraSessionEnd";

// Called on the window's thread while Windows waits for the answer to WM_ENDSESSION; reason
// is "log-off" or "shut-down". The session's end is never refused, and a session end that
// is called off (WM_ENDSESSION with FALSE) calls nothing.
using Handler = std::function<void(const char* reason)>;

// Makes the window on the calling thread, which must run a message loop; nullptr when it
// cannot be made. The window lives as long as the thread.
void* createWindow(Handler onEnd);

}  // namespace win_session_end
