#pragma once
// How a Windows build ends once main's own objects are gone. The MinGW C++ runtime removes
// its thread-exit key when it is unloaded, under a lock that a thread ending at the same
// moment may hold (Qt's multimedia timer thread ends when the last short timer goes, which is
// during the application's own teardown). The system kills that thread mid-way and the
// unload waits for its lock for ever: the process never ends, and a client that never ends
// keeps its single-instance place, so the user's next start hands over to a client that is
// gone. Everything that must reach a disk or a pipe is written by then, so the process ends
// here without running the libraries' unload code. Elsewhere main returns as usual.
#include <cstdio>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace process_end {

inline int afterMain(int code) {
#ifdef _WIN32
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
    return code;
}

}  // namespace process_end
