// Install's register-and-start half and uninstall through Wine's real service manager, with the
// real ostrel.exe as the service. The test-only ostrel_register.exe stands in for "install",
// whose folder check cannot pass under Wine.
#include "core/dir_eval.h"
#include "support/process.h"
#include "support/service_program_data.h"
#include "win/data_dir.h"
#include "win/install.h"
#include "win/service_state.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cuts each wchar_t to one char, which is exact for ASCII only; the service and file names passed
// here are ASCII.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Drops every carriage return, so child output with CRLF line ends compares equal to expectations
// written with a plain \n.
std::string StripCr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Shares read and write access, so a log that the service still holds open for writing can be
// read. A file that cannot be opened gives the same empty string as an empty file.
std::string ReadAll(const std::wstring& path) {
    std::string data;
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    CloseHandle(h);
    return data;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The size handed to RegGetValueW counts bytes, 1200 here, not characters. A missing key, a
// missing value, a type other than REG_SZ and text too long for the buffer all come back as
// "<missing>".
std::wstring ReadParam(const std::wstring& service, const wchar_t* value) {
    wchar_t buf[600];
    DWORD size = sizeof buf;
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + service + L"\\Parameters";
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return buf;
}

// One GET over loopback; the whole reply, or "" when nothing answers.
std::string HttpGet(int port, const char* path) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return "";
    DWORD timeout = 5000;
    // Bounds each recv to 5 seconds, so a server that accepts but never replies cannot hang the
    // test. Winsock takes this option as a DWORD of milliseconds.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // A refused connection leaves reply empty, which the polling caller takes as "not up yet".
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // "Connection: close" asks the server to hang up after its reply; recv then returns 0,
        // which is how the loop below finds the end without parsing a length.
        const std::string req =
            std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        send(s, req.data(), static_cast<int>(req.size()), 0);
        char buf[2048];
        int got;
        while ((got = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, got);
    }
    closesocket(s);
    return reply;
}

struct WinsockEnv : ::testing::Environment {
    void SetUp() override {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }
};
// Runs as a static initializer, so the environment is registered before the tests start.
// googletest owns the object and calls SetUp ahead of the first test, giving both HttpGet and the
// port test a started Winsock.
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new WinsockEnv);

// Gives each test its own service name and a ProgramData folder obtained for services, then
// uninstalls whatever the test left behind. The in-process ostrel calls and the child programs
// must agree on both, so SetUp fixes them before anything else runs.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t old[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"ProgramData", old, MAX_PATH);
        oldProgramData_ = n ? std::wstring(old, n) : L"";
        const std::wstring programData = testwin::ServiceProgramData();
        ASSERT_FALSE(programData.empty());
        // Child programs inherit this environment, so the variable is set before any of them
        // starts and before DataDirPath is called.
        SetEnvironmentVariableW(L"ProgramData", programData.c_str());
        static int counter = 0;
        // The process id keeps parallel runs apart and the counter keeps tests within one run
        // apart: the second test of process 1234 uses ostrel-scm-1234-2.
        name_ = L"ostrel-scm-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        // ReadServiceConf and WriteServiceConf take no service name, so this global selects the
        // service under test for calls made inside the test process.
        ostrel::ServiceName = name_;
        dataDir_ = ostrel::DataDirPath();
        scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_TRUE(scm_);
    }
    void TearDown() override {
        // Also runs after a failed assertion, and after a test that has already uninstalled, so
        // the result is ignored. It comes before ProgramData is restored because the child
        // inherits that variable.
        testwin::Run(L"ostrel.exe", L"uninstall --name " + name_, 30000);
        if (scm_) CloseServiceHandle(scm_);
        // An empty saved value means the variable was not set before; passing null removes it
        // again.
        SetEnvironmentVariableW(L"ProgramData", oldProgramData_.empty() ? nullptr : oldProgramData_.c_str());
    }

    // The core path is quoted here, but extra is appended as is, so callers quote paths inside it
    // themselves, as the --gui argument in the first test does.
    testwin::RunResult Register(const std::wstring& core, const std::wstring& extra = L"") {
        return testwin::Run(
            L"ostrel_register.exe",
            L"install --name " + name_ + L" --core \"" + core + L"\"" + (extra.empty() ? L"" : L" " + extra), 60000);
    }

    // Waits for a settled state; returns the last status seen.
    SERVICE_STATUS_PROCESS WaitFor(DWORD state, DWORD timeoutMs = 20000) {
        // Stays zeroed if the service cannot be opened. No service state has the value 0, so a
        // caller's comparison then fails instead of passing by accident.
        SERVICE_STATUS_PROCESS st{};
        SC_HANDLE svc = OpenServiceW(scm_, name_.c_str(), SERVICE_QUERY_STATUS);
        if (!svc) return st;
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        DWORD needed = 0;
        // The query comes before the deadline check, so a timeout of 0 still yields one fresh
        // reading.
        while (QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed) &&
               st.dwCurrentState != state && GetTickCount64() < end) {
            Sleep(100);
        }
        CloseServiceHandle(svc);
        return st;
    }

    // True means only that the service manager accepted the request. The service may still be
    // stopping, so callers follow with WaitFor(SERVICE_STOPPED).
    bool SendStop() {
        SC_HANDLE svc = OpenServiceW(scm_, name_.c_str(), SERVICE_STOP);
        SERVICE_STATUS st{};
        const bool ok = svc && ControlService(svc, SERVICE_CONTROL_STOP, &st);
        if (svc) CloseServiceHandle(svc);
        return ok;
    }

    std::wstring name_, dataDir_, oldProgramData_;
    SC_HANDLE scm_ = nullptr;
};

// Takes one service through its whole life; each step starts from the state the previous one left,
// so the order matters.
TEST_F(ServiceManagerTest, RegisterStartReinstallStopAndUninstall) {
    const std::wstring core1 = L"C:\\tovra\\core\\sing-box.exe", core2 = L"C:\\tovra2\\core\\sing-box.exe";
    const std::wstring gui = L"C:\\tovra\\tovra.exe";

    auto r = Register(core1, L"--gui \"" + gui + L"\"");
    // Checked ahead of the exit code, because a program killed on timeout reports the code given
    // to TerminateProcess rather than its own.
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(StripCr(r.out), "service '" + Narrow(name_) + "' installed and started\n");

    // What the service manager holds.
    SC_HANDLE svc = OpenServiceW(scm_, name_.c_str(), SERVICE_QUERY_CONFIG);
    ASSERT_TRUE(svc) << GetLastError();
    // QueryServiceConfigW puts the strings in the same buffer, behind the structure that points to
    // them. The buffer must therefore be larger than the structure and outlive cfg.
    std::vector<BYTE> buf(8192);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(svc, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()),
                                    static_cast<DWORD>(buf.size()), &needed));
    const auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    // The registered program is ostrel.exe, although ostrel_register.exe did the installing. The
    // quotes keep a folder name with spaces in one argument.
    EXPECT_EQ(std::wstring(cfg->lpBinaryPathName),
              L"\"" + testwin::BinDir() + L"\\ostrel.exe\" run --name \"" + name_ + L"\"");
    EXPECT_EQ(cfg->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(cfg->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(cfg->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(std::wstring(cfg->lpDisplayName), name_);
    EXPECT_EQ(std::wstring(cfg->lpServiceStartName), L"LocalSystem");
    // Wine does not keep failure actions (its service manager ignores them), so they are not read back here.
    CloseServiceHandle(svc);

    EXPECT_EQ(ReadParam(name_, L"CoreBinary"), core1);
    EXPECT_EQ(ReadParam(name_, L"GuiBinary"), gui);

    // Running, with service.conf naming the port it answers on.
    SERVICE_STATUS_PROCESS st = WaitFor(SERVICE_RUNNING);
    ASSERT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    const DWORD firstPid = st.dwProcessId;
    ostrel::ServiceConf conf;
    std::string reply;
    // The loop binds just after reporting RUNNING; the bound only guards a hang.
    for (int i = 0; i < 600 && reply.empty(); ++i) {
        conf = {};
        if (ostrel::ReadServiceConf(conf)) reply = HttpGet(conf.port, "/version");
        if (reply.empty()) Sleep(100);
    }
    ASSERT_TRUE(ostrel::ReadServiceConf(conf));
    EXPECT_EQ(conf.token.size(), 32u);
    EXPECT_EQ(conf.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    const std::string token = conf.token;

    // A second install stops the running service, rewrites it and starts it again; without --gui
    // the registered client stays, and the token of service.conf is kept.
    r = Register(core2);
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(ReadParam(name_, L"CoreBinary"), core2);
    EXPECT_EQ(ReadParam(name_, L"GuiBinary"), gui);
    st = WaitFor(SERVICE_RUNNING);
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // A new process id proves the restart; RUNNING alone would also hold for a service that was
    // never touched.
    EXPECT_NE(st.dwProcessId, firstPid);
    // Cleared so that the token compared below can come only from the file.
    conf = {};
    ASSERT_TRUE(ostrel::ReadServiceConf(conf));
    EXPECT_EQ(conf.token, token);

    // STOP ends the loop cleanly.
    ASSERT_TRUE(SendStop());
    st = WaitFor(SERVICE_STOPPED);
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    // Exit code 0 tells a requested stop from one caused by an error, such as the WSAEADDRINUSE
    // case further down.
    EXPECT_EQ(st.dwWin32ExitCode, 0u);

    // A stopped service refuses STOP (not active) and is reconfigured and started all the same.
    r = Register(core1);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(WaitFor(SERVICE_RUNNING).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    // Uninstall stops and deletes it and removes its files.
    r = testwin::Run(L"ostrel.exe", L"uninstall --name " + name_, 30000);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(StripCr(r.out), "service '" + Narrow(name_) + "' removed\n");
    // Windows keeps a deleted service until its last handle is closed, so this check depends on
    // the test having closed each service handle it opened above.
    SC_HANDLE gone = OpenServiceW(scm_, name_.c_str(), SERVICE_QUERY_STATUS);
    EXPECT_EQ(gone, nullptr);
    if (gone) CloseServiceHandle(gone);
    for (const wchar_t* f : {L"\\service.conf", L"\\service.log", L"\\core.stderr.log"}) {
        EXPECT_FALSE(Exists(dataDir_ + f)) << Narrow(f);
    }
    EXPECT_FALSE(Exists(dataDir_));
}

TEST_F(ServiceManagerTest, FreshConfGetsANewToken) {
    ASSERT_EQ(Register(L"C:\\c\\sing-box.exe").exitCode, 0u);
    ostrel::ServiceConf before;
    // Read without waiting: service.conf is expected to exist once the install command has
    // returned.
    ASSERT_TRUE(ostrel::ReadServiceConf(before));
    ASSERT_EQ(Register(L"C:\\c\\sing-box.exe", L"--fresh").exitCode, 0u);
    ostrel::ServiceConf after;
    ASSERT_TRUE(ostrel::ReadServiceConf(after));
    EXPECT_NE(after.token, before.token);
    EXPECT_EQ(after.token.size(), 32u);
}

TEST_F(ServiceManagerTest, AllPortsTakenStopsWithAddressInUse) {
    // Hold 20 consecutive ports of our own and point service.conf at the first, which install keeps.
    std::vector<SOCKET> held;
    int base = 0;
    for (int attempt = 0; attempt < 50 && held.size() < 20; ++attempt) {
        for (SOCKET s : held) closesocket(s);
        held.clear();
        // Gives a base from 42000 to 61999, so the last port, base + 19, stays within 62018. With
        // a tick count of 1000, attempt 0 gives 7919000 % 20000 = 19000, hence base 61000.
        base = 42000 + static_cast<int>((GetTickCount64() * 7919 + attempt * 997) % 20000);
        for (int i = 0; i < 20; ++i) {
            SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            ASSERT_NE(s, INVALID_SOCKET);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<u_short>(base + i));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // One taken port spoils the block: held stays short of 20, and the next attempt
            // releases it and tries another base.
            if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 1) != 0) {
                closesocket(s);
                break;
            }
            held.push_back(s);
        }
    }
    ASSERT_EQ(held.size(), 20u) << "no 20 free consecutive ports";
    // No install has run yet for this name, so the folder is created here before service.conf is
    // written into it.
    ostrel::CreateDataDirectory();
    ostrel::ServiceConf conf;
    conf.port = base;
    conf.token = ostrel::GenerateToken();
    ASSERT_TRUE(ostrel::WriteServiceConf(conf));

    const auto r = Register(L"C:\\c\\sing-box.exe");
    // Install still succeeds, since the service manager did start the service; the failure shows
    // only afterwards, in the service's own exit code.
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    const SERVICE_STATUS_PROCESS st = WaitFor(SERVICE_STOPPED);
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(WSAEADDRINUSE)) << ReadAll(dataDir_ + L"\\service.log");
    // Released only after the service has stopped, so that no port becomes free while it is still
    // trying.
    for (SOCKET s : held) closesocket(s);
}

TEST_F(ServiceManagerTest, OldServiceThatDoesNotStopAbortsWithFour) {
    // Registers a different program under the name that install will use, so install meets it as
    // the old service.
    const std::wstring stuckCommand = L"\"" + testwin::BinDir() + L"\\stuck_service.exe\" " + name_;
    SC_HANDLE svc = CreateServiceW(scm_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, stuckCommand.c_str(), nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_TRUE(svc) << GetLastError();
    ASSERT_TRUE(StartServiceW(svc, 0, nullptr)) << GetLastError();
    const SERVICE_STATUS_PROCESS running = WaitFor(SERVICE_RUNNING);
    ASSERT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    const auto r = Register(L"C:\\c\\sing-box.exe");
    EXPECT_EQ(r.exitCode, 4u);
    EXPECT_EQ(StripCr(r.err), "old service did not stop; aborting install\n");
    // The log is compared as raw bytes, so the expected line keeps its \r\n, unlike the console
    // output above.
    EXPECT_NE(ReadAll(dataDir_ + L"\\service.log").find("install: old service did not stop, aborting\r\n"),
              std::string::npos);

    // Left as it was: still stopping, still the old program.
    std::vector<BYTE> buf(8192);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(svc, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()),
                                    static_cast<DWORD>(buf.size()), &needed));
    EXPECT_EQ(std::wstring(reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data())->lpBinaryPathName), stuckCommand);
    // Timeout 0 takes a single reading, so the service must be in this state now rather than reach
    // it later.
    EXPECT_EQ(WaitFor(SERVICE_STOP_PENDING, 0).dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    // No Parameters value shows that install gave up before writing its settings.
    EXPECT_EQ(ReadParam(name_, L"CoreBinary"), L"<missing>");

    // The service does not end on STOP, so its process is killed by the id saved while it was
    // running. This happens before TearDown runs uninstall on the same name.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running.dwProcessId);
    if (process) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
    CloseServiceHandle(svc);
}

}  // namespace
