#pragma once
// The service manager's entry and control handler, and console mode.
#include <windows.h>

namespace ostrel {

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);
BOOL WINAPI ConsoleControlHandler(DWORD event);

// Console mode after a graceful stop, which had to leave its console to reach the core's:
// attaches back (a console of its own when the old one is gone) and puts the Ctrl+C
// handling back as "console" set it up, so Ctrl+C still ends the loop.
void ReattachServiceConsole();

// "run": hands the main thread to the dispatcher. Returns the process exit code.
int RunUnderServiceManager();
// "console": the service loop in a console window. Returns the process exit code.
int RunConsole();

}  // namespace ostrel
