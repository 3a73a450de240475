// Test-only service that accepts STOP but never finishes stopping.
// usage (as the service manager starts it): stuck_service <service-name>
#include <windows.h>

#include <string>

namespace {

// Global because Main takes the name from here, not from its own arguments, and the dispatcher's
// table points into it.
std::wstring g_name;
SERVICE_STATUS_HANDLE g_handle = nullptr;
HANDLE g_forever = nullptr;

void Report(DWORD state, DWORD accepted, DWORD checkpoint, DWORD waitHint) {
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = state;
    st.dwControlsAccepted = accepted;
    st.dwCheckPoint = checkpoint;
    st.dwWaitHint = waitHint;
    SetServiceStatus(g_handle, &st);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
    // The checkpoint stays at 1 and no further controls are accepted, so the manager sees a stop
    // that is pending with a hint of 120 seconds.
    if (control == SERVICE_CONTROL_STOP) Report(SERVICE_STOP_PENDING, 0, 1, 120000);
    return NO_ERROR;
}

void WINAPI Main(DWORD, LPWSTR*) {
    g_handle = RegisterServiceCtrlHandlerExW(g_name.c_str(), Handler, nullptr);
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0);
    // Nothing sets this event, so SERVICE_STOPPED is never reported.
    WaitForSingleObject(g_forever, INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    g_name = argv[1];
    // Must exist before the dispatcher runs Main, which waits on it.
    g_forever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), Main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
