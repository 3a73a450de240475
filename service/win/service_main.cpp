/*
 * Runs the same service loop either under the service manager or in a console, and turns stop
 * requests from both into one signal on the shared StopEvent. Under the manager, the dispatcher
 * calls ServiceMain, which registers the control handler, creates the event, runs the loop and
 * reports its result with the stopped state. The console path creates the event itself and returns
 * an exit code instead.
 */
#include "win/service_main.h"

#include "core/command_line.h"
#include "core/service_status.h"
#include "win/service_loop.h"
#include "win/service_state.h"

#include <cstdio>

namespace ostrel {

namespace {

void Report(const StatusReport& r) {
    if (!ServiceStatusRecord.handle) return;
    SERVICE_STATUS& st = ServiceStatusRecord.status;
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = r.state;
    st.dwControlsAccepted = r.controlsAccepted;
    st.dwWin32ExitCode = r.win32ExitCode;
    st.dwServiceSpecificExitCode = 0;
    st.dwCheckPoint = r.checkpoint;
    st.dwWaitHint = r.waitHint;
    SetServiceStatus(ServiceStatusRecord.handle, &st);
}

}  // namespace

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    const ControlDecision d = DecideControl(control);
    if (d.stop) {
        // Pending is reported before the event is set; the other way round, the loop could end and
        // report stopped first, and this report would then overwrite it.
        Report(StopPendingReport(ServiceStatusRecord.checkpoint));
        if (StopEvent) SetEvent(StopEvent);
    }
    return d.result;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    // The handle must be stored before the first Report, which drops reports while it is null.
    ServiceStatusRecord.handle = RegisterServiceCtrlHandlerExW(ServiceName.c_str(), ServiceControlHandler, nullptr);
    Report(StartPendingReport(ServiceStatusRecord.checkpoint));
    StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(RunningReport());
    const DWORD result = RunServiceLoop();
    Report(StoppedReport(result));
}

BOOL WINAPI ConsoleControlHandler(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        SetEvent(StopEvent);
        return TRUE;
    }
    return FALSE;
}

void ReattachServiceConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) AllocConsole();
    // A null handler with FALSE lifts the process's ignoring of Ctrl+C, which would otherwise keep
    // ConsoleControlHandler from being called for it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    // Removed first, so repeated stops keep one registration.
    SetConsoleCtrlHandler(ConsoleControlHandler, FALSE);
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
}

int RunUnderServiceManager() {
    SERVICE_TABLE_ENTRYW table[] = {{ServiceName.data(), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        std::fprintf(stderr, "not started by SCM (err=%lu); use 'console' to debug\n", GetLastError());
        return int(ExitCode::Failed);
    }
    return int(ExitCode::Ok);
}

int RunConsole() {
    ConsoleMode = true;
    StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
    std::fputs("running in console mode, ctrl-c to stop\n", stdout);
    std::fflush(stdout);
    const DWORD result = RunServiceLoop();
    // A loop that could not start (no port, service.conf not writable) must show in the exit code.
    return result == ERROR_SUCCESS ? int(ExitCode::Ok) : int(ExitCode::Failed);
}

}  // namespace ostrel
