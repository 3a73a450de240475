// ostrel.exe in console mode under Wine, driven through its loopback API by the test client
// (the registered caller) and by this test program (an outside caller), with a stand-in core.
#include "core/service_conf.h"
#include "support/process.h"
#include "win/service_loop.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string ReadAll(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return {};
    std::string data;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
    std::fclose(f);
    return data;
}

void WriteAll(const std::wstring& path, const std::string& data) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

Reply ParseReply(const std::string& raw) {
    Reply r;
    if (raw.size() > 12 && raw.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(raw.c_str() + 9);
    const size_t h = raw.find("\r\n\r\n");
    if (h != std::string::npos) {
        r.head = raw.substr(0, h + 4);
        r.body = raw.substr(h + 4);
    }
    return r;
}

SOCKET ConnectLoopback(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(u_short(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Everything the peer sends until it closes, waiting at most `limitMs` in all. `closed`
// tells whether the peer closed within that time.
std::string ReadUntilClosed(SOCKET s, DWORD limitMs, bool* closed = nullptr) {
    std::string raw;
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    if (closed) *closed = false;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        const ULONGLONG left = deadline - now;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval tv{long(left / 1000), long((left % 1000) * 1000)};
        if (select(0, &readable, nullptr, nullptr, &tv) != 1) break;
        char buf[4096];
        const int got = recv(s, buf, sizeof buf, 0);
        if (got <= 0) {
            if (closed) *closed = true;
            break;
        }
        raw.append(buf, size_t(got));
    }
    return raw;
}

// A request from this program itself, in the given pieces with the given pause between them.
Reply RawRequest(int port, const std::vector<std::string>& pieces, DWORD pauseMs = 0, DWORD limitMs = 30000) {
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return {};
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i && pauseMs) Sleep(pauseMs);
        send(s, pieces[i].data(), int(pieces[i].size()), 0);
    }
    const std::string raw = ReadUntilClosed(s, limitMs);
    closesocket(s);
    return ParseReply(raw);
}

class OstrelService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }

    void SetUp() override {
        static int counter = 0;
        name_ = L"ostrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // A folder name outside ASCII: every path must survive the trip through the API and the log.
        programData_ = std::wstring(tmp) + name_ + L"-\u00E9\u4E2D";
        CreateDirectoryW(programData_.c_str(), nullptr);
        wchar_t saved[MAX_PATH] = {};
        if (GetEnvironmentVariableW(L"ProgramData", saved, MAX_PATH) < MAX_PATH) savedProgramData_ = saved;
        SetEnvironmentVariableW(L"ProgramData", programData_.c_str());
        dataDir_ = programData_ + L"\\" + name_;
        keyPath_ = L"SYSTEM\\CurrentControlSet\\Services\\" + name_;
        // The registered client and its own core, laid out as an installed client ships them.
        appDir_ = programData_ + L"\\app";
        clientPath_ = appDir_ + L"\\ostrel_client.exe";
        corePath_ = appDir_ + L"\\data\\app_assets\\assets\\singbox\\sing-box.exe";
        std::filesystem::create_directories(std::filesystem::path(corePath_).parent_path());
        CopyFileW((testwin::BinDir() + L"\\ostrel_client.exe").c_str(), clientPath_.c_str(), FALSE);
        CopyFileW((testwin::BinDir() + L"\\core_standin.exe").c_str(), corePath_.c_str(), FALSE);
        SetParameter(L"CoreBinary", corePath_);
        SetParameter(L"GuiBinary", clientPath_);
    }

    void TearDown() override {
        StopOstrel();
        for (auto& pi : strays_) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 3000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(programData_, ignored);
        SetEnvironmentVariableW(L"ProgramData", savedProgramData_.empty() ? nullptr : savedProgramData_.c_str());
    }

    void SetParameter(const wchar_t* value, const std::wstring& data) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (keyPath_ + L"\\Parameters").c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       DWORD((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    PROCESS_INFORMATION Spawn(const std::wstring& exe, const std::wstring& args) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = nul;
        PROCESS_INFORMATION pi{};
        std::wstring cmd = testwin::Quote(exe) + L" " + args;
        EXPECT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(nul);
        return pi;
    }

    // Starts console mode and waits for its "listening" line; returns the port (0 on failure).
    int StartOstrel() {
        ostrel_ = Spawn(testwin::BinDir() + L"\\ostrel.exe", L"console --name " + name_);
        for (int i = 0; i < 200; ++i) {
            const std::string log = Log();
            const size_t at = log.find("listening on 127.0.0.1:");
            if (at != std::string::npos) return port_ = std::atoi(log.c_str() + at + 23);
            if (WaitForSingleObject(ostrel_.hProcess, 50) == WAIT_OBJECT_0) return 0;
        }
        return 0;
    }

    void StopOstrel() {
        if (!ostrel_.hProcess) return;
        TerminateProcess(ostrel_.hProcess, 0);
        WaitForSingleObject(ostrel_.hProcess, 5000);
        CloseHandle(ostrel_.hProcess);
        CloseHandle(ostrel_.hThread);
        ostrel_ = {};
    }

    std::string Log() const { return ReadAll(dataDir_ + L"\\service.log"); }

    ostrel::ServiceConf Conf() const {
        ostrel::ServiceConf conf;
        ostrel::ParseServiceConf(ReadAll(dataDir_ + L"\\service.conf"), conf);
        return conf;
    }

    // A request from the registered client program.
    Reply Client(const std::wstring& method, const std::wstring& path, const std::wstring& token,
                 const std::wstring& body = L"") {
        std::wstring args =
            std::to_wstring(port_) + L" " + method + L" " + testwin::Quote(path) + L" " + testwin::Quote(token);
        if (!body.empty()) {
            // A trailing backslash would escape the closing quote: double the final run.
            std::wstring quoted = body;
            for (size_t i = body.size(); i > 0 && body[i - 1] == L'\\'; --i) quoted += L'\\';
            args += L" " + testwin::Quote(quoted);
        }
        const auto r = testwin::RunExe(clientPath_, args, 30000);
        return ParseReply(r.out);
    }

    std::wstring Token() const {
        const std::string t = Conf().token;
        return std::wstring(t.begin(), t.end());
    }

    // A configuration file for the stand-in core.
    std::wstring CoreConfig(const std::string& mode) {
        const std::wstring path = dataDir_ + L"\\cfg-" + std::wstring(mode.begin(), mode.end()) + L".json";
        WriteAll(path, mode + "\n");
        return path;
    }

    DWORD LoggedCorePid() const {
        const std::string log = Log();
        const size_t at = log.rfind("core started pid=");
        return at == std::string::npos ? 0 : DWORD(std::strtoul(log.c_str() + at + 17, nullptr, 10));
    }

    std::wstring savedProgramData_;
    std::wstring name_, programData_, dataDir_, keyPath_, appDir_, clientPath_, corePath_;
    PROCESS_INFORMATION ostrel_{};
    std::vector<PROCESS_INFORMATION> strays_;
    int port_ = 0;
};

TEST_F(OstrelService, RunOutsideTheServiceManagerFails) {
    const auto r = testwin::Run(L"ostrel.exe", L"run --name " + name_);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("not started by SCM (err=1063); use 'console' to debug"), std::string::npos) << r.err;
}

TEST_F(OstrelService, ConsoleWritesServiceConfAndAnswersVersionToAnyone) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const auto conf = Conf();
    const std::u16string name16(name_.begin(), name_.end());
    EXPECT_EQ(conf.port, ostrel::DefaultPortFor(name16));
    EXPECT_EQ(port_, conf.port);
    ASSERT_EQ(conf.token.size(), 32u);
    EXPECT_EQ(conf.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ReadAll(dataDir_ + L"\\service.conf"), ostrel::FormatServiceConf(conf));
    // No token, an outside program, any method, a header block in slow pieces.
    const Reply v = RawRequest(port_, {"DELETE /version HT", "TP/1.1\r\nHost: x\r\n", "\r\n"}, 300);
    EXPECT_EQ(v.status, 200);
    EXPECT_EQ(v.body, "{\"protocol\":1}");
    EXPECT_EQ(v.head,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n"
              "Connection: close\r\n\r\n");
    // A request line without two blanks gets no answer at all.
    EXPECT_EQ(RawRequest(port_, {"GET /version\r\n\r\n"}).status, 0);
}

TEST_F(OstrelService, CallerAndTokenChecks) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring token = Token();
    const std::string token8 = Utf8(token);
    // This test program is not the registered client, even with the right token.
    const Reply outside = RawRequest(port_, {"GET /status HTTP/1.1\r\nX-Auth-Token: " + token8 + "\r\n\r\n"});
    EXPECT_EQ(outside.status, 401);
    EXPECT_EQ(outside.body, "{\"ok\":false,\"error\":\"untrusted caller\"}");
    EXPECT_NE(Log().find("rejected peer pid=" + std::to_string(GetCurrentProcessId()) + " path="), std::string::npos)
        << Log();

    std::wstring upper = token;
    for (auto& c : upper) c = towupper(c);
    struct Case {
        const wchar_t* method;
        const wchar_t* path;
        std::wstring token;
        int status;
        const char* body;
    } cases[] = {
        {L"GET", L"/status", token, 200, "{\"running\":false}"},
        {L"GET", L"/status", L" \t" + token + L"\t ", 200, "{\"running\":false}"},
        {L"GET", L"/status", upper, 401, "{\"ok\":false,\"error\":\"unauthorized\"}"},
        {L"GET", L"/status", L"-", 401, "{\"ok\":false,\"error\":\"unauthorized\"}"},
        {L"GET", L"/status?x", token, 404, "{\"ok\":false,\"error\":\"not found\"}"},
        {L"POST", L"/status", token, 404, "{\"ok\":false,\"error\":\"not found\"}"},
        {L"POST", L"/start", token, 500, "{\"ok\":false,\"error\":\"empty config path\"}"},
        {L"POST", L"/stop", token, 200, "{\"ok\":true,\"graceful\":true}"},
    };
    for (const auto& c : cases) {
        const Reply r = Client(c.method, c.path, c.token, std::wstring(c.path) == L"/start" ? L" \r\n \n" : L"");
        EXPECT_EQ(r.status, c.status) << Utf8(c.method) << " " << Utf8(c.path) << " " << Utf8(c.token);
        EXPECT_EQ(r.body, c.body) << Utf8(c.method) << " " << Utf8(c.path);
    }

    // A registered path too long for the service's buffer reads as no client at all.
    SetParameter(L"GuiBinary", L"C:\\" + std::wstring(300, L'a') + L".exe");
    EXPECT_EQ(Client(L"GET", L"/status", token).body, "{\"ok\":false,\"error\":\"untrusted caller\"}");

    // With no client registered nobody passes the caller check.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, (keyPath_ + L"\\Parameters").c_str(), L"GuiBinary");
    EXPECT_EQ(Client(L"GET", L"/status", token).body, "{\"ok\":false,\"error\":\"untrusted caller\"}");
    EXPECT_EQ(Client(L"GET", L"/nowhere", token).status, 401);
}

TEST_F(OstrelService, StartsStopsAndReportsTheCore) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring token = Token();
    const std::wstring stay = CoreConfig("stay");

    Reply r = Client(L"POST", L"/start", token, stay);
    ASSERT_EQ(r.status, 200) << r.body << Log();
    EXPECT_EQ(r.body, "{\"ok\":true}");
    const DWORD first = LoggedCorePid();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Client(L"GET", L"/status", token).body, "{\"running\":true}");
    // The core runs in the folder of its configuration, with its output in core.stderr.log.
    EXPECT_NE(ReadAll(dataDir_ + L"\\core.stderr.log").find("cwd=" + Utf8(dataDir_)), std::string::npos);

    // A second start replaces the first core. Its path is written with "/": the core still
    // runs in the configuration's folder, never in the service's own.
    std::wstring slashed = stay;
    for (auto& c : slashed) c = c == L'\\' ? L'/' : c;
    ASSERT_EQ(Client(L"POST", L"/start", token, slashed).status, 200) << Log();
    const DWORD second = LoggedCorePid();
    EXPECT_NE(second, first);
    EXPECT_TRUE(testwin::ProcessEnds(first, 100));
    EXPECT_NE(ReadAll(dataDir_ + L"\\core.stderr.log").find("cwd=" + Utf8(dataDir_) + "\r\n"), std::string::npos)
        << ReadAll(dataDir_ + L"\\core.stderr.log");

    // Under Wine the console break cannot reach the core, so the stop falls back to termination.
    r = Client(L"POST", L"/stop", token);
    EXPECT_EQ(r.status, 200);
    const std::string log = Log();
    const bool breakFailed = log.find("ctrl-break to " + std::to_string(second) + " failed") != std::string::npos;
    const bool breakWorked = log.find("core " + std::to_string(second) + " exited gracefully") != std::string::npos;
    EXPECT_TRUE(breakFailed || breakWorked) << log;
    EXPECT_EQ(r.body, breakWorked ? "{\"ok\":true,\"graceful\":true}" : "{\"ok\":true,\"graceful\":false}");
    EXPECT_TRUE(testwin::ProcessEnds(second, 100));
    EXPECT_EQ(Client(L"GET", L"/status", token).body, "{\"running\":false}");
}

TEST_F(OstrelService, EarlyExitsAndRejectedPaths) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring token = Token();
    Reply r = Client(L"POST", L"/start", token, CoreConfig("fatal"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"FATAL[0000] start service: stand-in \\\"core\\\"\\tfailed\"}");
    EXPECT_NE(Log().find("core exited early: FATAL[0000] start service: stand-in \"core\"\tfailed\r\n"),
              std::string::npos)
        << Log();
    r = Client(L"POST", L"/start", token, CoreConfig("silent"));
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"core exited immediately\"}");

    struct Case {
        std::wstring path;
        const char* error;
    } cases[] = {
        {dataDir_ + L"\\missing.json", "config not found: "},
        {L"\\\\127.0.0.1\\share\\config.json", "config path must be a local absolute path"},
        {L"config.json", "config path must be a local absolute path"},
        {dataDir_ + L"\\", "config path ends with a backslash"},
        {dataDir_, "config is not a regular file: "},
        // Devices, whatever the folder, extension, case or trailing blanks and dots.
        {L"C:\\x\\CON", "config path names a device"},
        {dataDir_ + L"\\AUX.json", "config path names a device"},
        {L"C:\\CONIN$", "config path names a device"},
        {dataDir_ + L"/com1 .json", "config path names a device"},
        {L"C:\\x\\nul. .\\config.json", "config path names a device"},
    };
    for (const auto& c : cases) {
        r = Client(L"POST", L"/start", token, c.path);
        EXPECT_EQ(r.status, 500) << Utf8(c.path);
        EXPECT_EQ(r.body.rfind(std::string("{\"ok\":false,\"error\":\"") + c.error, 0), 0u) << r.body;
    }
    EXPECT_EQ(Client(L"GET", L"/status", token).body, "{\"running\":false}");

    SetParameter(L"CoreBinary", L"");
    r = Client(L"POST", L"/start", token, CoreConfig("stay"));
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"service misconfigured: CoreBinary registry value missing\"}");
}

TEST_F(OstrelService, StopSweepsStraysOfTheSamePathOnly) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring stay = CoreConfig("stay");
    const std::wstring otherDir = programData_ + L"\\other";
    CreateDirectoryW(otherDir.c_str(), nullptr);
    const std::wstring otherCore = otherDir + L"\\sing-box.exe";
    ASSERT_TRUE(CopyFileW(corePath_.c_str(), otherCore.c_str(), FALSE));
    strays_.push_back(Spawn(corePath_, L"run -c " + testwin::Quote(stay)));
    strays_.push_back(Spawn(otherCore, L"run -c " + testwin::Quote(stay)));
    Sleep(500);

    const Reply r = Client(L"POST", L"/stop", Token());
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(Log().find("sweeping stray core pid=" + std::to_string(strays_[0].dwProcessId)), std::string::npos)
        << Log();
    EXPECT_EQ(WaitForSingleObject(strays_[0].hProcess, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(strays_[1].hProcess, 0), WAIT_TIMEOUT);
}

TEST_F(OstrelService, KillingTheServiceEndsTheCore) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    ASSERT_EQ(Client(L"POST", L"/start", Token(), CoreConfig("stay")).status, 200) << Log();
    const DWORD core = LoggedCorePid();
    ASSERT_NE(core, 0u);
    EXPECT_FALSE(testwin::ProcessEnds(core, 0));
    StopOstrel();
    EXPECT_TRUE(testwin::ProcessEnds(core, 5000));
}

TEST_F(OstrelService, TakenPortMovesOnAndKeepsTheToken) {
    CreateDirectoryW(dataDir_.c_str(), nullptr);
    const int first = 17950 + int(GetCurrentProcessId() % 40);
    WriteAll(dataDir_ + L"\\service.conf", "port=" + std::to_string(first) + "\ntoken=keepme\n");
    SOCKET blocker = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(u_short(first));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(blocker, 1), 0);

    EXPECT_EQ(StartOstrel(), first + 1) << Log();
    const auto conf = Conf();
    EXPECT_EQ(conf.port, first + 1);
    EXPECT_EQ(conf.token, "keepme");
    closesocket(blocker);
}

TEST_F(OstrelService, ConsoleExitsNonZeroWhenTheLoopCannotStart) {
    CreateDirectoryW(dataDir_.c_str(), nullptr);
    const int first = 18300 + int(GetCurrentProcessId() % 50) * 20;
    WriteAll(dataDir_ + L"\\service.conf", "port=" + std::to_string(first) + "\ntoken=t\n");
    std::vector<SOCKET> blockers;
    for (int i = 0; i < 20; ++i) {
        SOCKET b = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(u_short(first + i));
        ASSERT_EQ(bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << first + i;
        listen(b, 1);
        blockers.push_back(b);
    }
    auto r = testwin::Run(L"ostrel.exe", L"console --name " + name_);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(Log().find("failed to bind any port from " + std::to_string(first)), std::string::npos) << Log();
    for (SOCKET b : blockers) closesocket(b);

    // service.conf cannot be written: a folder stands in its place.
    DeleteFileW((dataDir_ + L"\\service.conf").c_str());
    CreateDirectoryW((dataDir_ + L"\\service.conf").c_str(), nullptr);
    r = testwin::Run(L"ostrel.exe", L"console --name " + name_);
    EXPECT_EQ(r.exitCode, 1u);
    const std::string fatal =
        "FATAL: cannot write " + Utf8(dataDir_) + "\\service.conf (directory hijacked or permission denied)";
    EXPECT_NE(Log().find(fatal), std::string::npos) << Log();

    // Nor the log: the console still shows why the service could not start.
    DeleteFileW((dataDir_ + L"\\service.log").c_str());
    CreateDirectoryW((dataDir_ + L"\\service.log").c_str(), nullptr);
    r = testwin::Run(L"ostrel.exe", L"console --name " + name_);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.out.find(fatal), std::string::npos) << r.out;
}

TEST_F(OstrelService, UnknownCommandStillCreatesTheDataDirectory) {
    const auto r = testwin::Run(L"ostrel.exe", L"Install --name " + name_);
    EXPECT_EQ(r.exitCode, 2u);
    EXPECT_NE(GetFileAttributesW(dataDir_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(OstrelService, ErrorTextsCarryPathsAsUtf8) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring missing = dataDir_ + L"\\\u4E2D\u6587.json";
    const Reply r = Client(L"POST", L"/start", Token(), missing);
    EXPECT_EQ(r.status, 500);
    std::string escaped;
    for (char c : Utf8(missing)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"config not found: " + escaped + "\"}");
}

TEST_F(OstrelService, SilentCallerDoesNotHoldTheLoop) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    // Connects and never sends a byte; the probe queues behind it.
    SOCKET silent = ConnectLoopback(port_);
    ASSERT_NE(silent, INVALID_SOCKET);
    const Reply probe = RawRequest(port_, {"GET /version HTTP/1.1\r\n\r\n"}, 0, 6000);
    EXPECT_EQ(probe.status, 200) << "no /version reply within 6 s beside a silent connection";
    EXPECT_EQ(probe.body, "{\"protocol\":1}");
    // The silent caller was dropped without an answer.
    bool closed = false;
    EXPECT_EQ(ReadUntilClosed(silent, 6000, &closed), "");
    EXPECT_TRUE(closed);
    closesocket(silent);
}

TEST_F(OstrelService, SlowCallerIsCutOffByTheRequestDeadline) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(u_short(port_));
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // One byte every 2 s never trips the 5 s receive limit; only the overall deadline ends it.
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread trickle([&] {
        const char* text = "GET /version HTTP/1.1\r\n";
        for (int i = 0; text[i] && WaitForSingleObject(closed, 2000) == WAIT_TIMEOUT; ++i) {
            if (send(s, text + i, 1, 0) != 1) break;
        }
    });
    const ULONGLONG started = GetTickCount64();
    DWORD limit = 60000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    char buf[64];
    const int got = recv(s, buf, sizeof buf, 0);
    const ULONGLONG took = GetTickCount64() - started;
    SetEvent(closed);
    trickle.join();
    closesocket(s);
    CloseHandle(closed);
    EXPECT_LE(got, 0);  // dropped without an answer
    EXPECT_GE(took, 8000u);
    // The trickle would take 46 s to send its request line: well short of that, it was the
    // deadline that ended it.
    EXPECT_LT(took, 40000u);
    // The loop goes on serving.
    EXPECT_EQ(RawRequest(port_, {"GET /version HTTP/1.1\r\n\r\n"}).status, 200);
}

// The core runs with SYSTEM rights: only the registered client's own core program is ever
// started or swept, and a refusal says nothing about the path it was given.
TEST_F(OstrelService, OnlyTheClientsOwnCoreIsRun) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring token = Token();
    const std::wstring otherDir = programData_ + L"\\other";
    CreateDirectoryW(otherDir.c_str(), nullptr);
    const std::wstring elsewhere = otherDir + L"\\sing-box.exe";
    const std::wstring misnamed = appDir_ + L"\\core_standin.exe";
    ASSERT_TRUE(CopyFileW(corePath_.c_str(), elsewhere.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(corePath_.c_str(), misnamed.c_str(), FALSE));
    const std::string refused =
        "{\"ok\":false,\"error\":\"core binary refused: not the registered client's own core\"}";
    struct Case {
        std::wstring core;
        std::string body;
    } cases[] = {
        {testwin::BinDir() + L"\\core_standin.exe", refused},
        {elsewhere, refused},
        {otherDir + L"\\missing\\sing-box.exe", refused},  // the same words whether it exists or not
        {L"C:\\Windows\\System32\\cmd.exe", refused},
        {misnamed, refused},
        {appDir_ + L"\\..\\other\\sing-box.exe", refused},
        {appDir_ + L"\\data\\sing-box.exe.", refused},
        // Inside the client's folder it may tell what is missing.
        {appDir_ + L"\\missing\\sing-box.exe", "{\"ok\":false,\"error\":\"core binary not found: " +
                                                   [&] {
                                                       std::string e;
                                                       for (char c : Utf8(appDir_ + L"\\missing\\sing-box.exe"))
                                                           e += c == '\\' ? std::string("\\\\") : std::string(1, c);
                                                       return e;
                                                   }() +
                                                   "\"}"},
    };
    const std::wstring stay = CoreConfig("stay");
    for (const auto& c : cases) {
        SetParameter(L"CoreBinary", c.core);
        const Reply r = Client(L"POST", L"/start", token, stay);
        EXPECT_EQ(r.status, 500) << Utf8(c.core);
        EXPECT_EQ(r.body, c.body) << Utf8(c.core);
    }
    EXPECT_EQ(LoggedCorePid(), 0u) << Log();
    EXPECT_EQ(GetFileAttributesW((dataDir_ + L"\\core.stderr.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Log().find("refusing core " + Utf8(elsewhere) +
                         ": not sing-box.exe inside the folder of the "
                         "registered client " +
                         Utf8(clientPath_)),
              std::string::npos)
        << Log();

    // Nor does a stop sweep the processes of a program that is not the client's core.
    strays_.push_back(Spawn(misnamed, L"run -c " + testwin::Quote(stay)));
    SetParameter(L"CoreBinary", misnamed);
    EXPECT_EQ(Client(L"POST", L"/stop", token).status, 200);
    EXPECT_EQ(WaitForSingleObject(strays_.back().hProcess, 0), WAIT_TIMEOUT);

    // The client's own core starts.
    SetParameter(L"CoreBinary", corePath_);
    EXPECT_EQ(Client(L"POST", L"/start", token, stay).body, "{\"ok\":true}") << Log();
}

// Many registered callers at once, and callers that hold connections without finishing a
// request: every request is read beside the others, so none waits for another's time.
class OstrelServiceLoad : public OstrelService {
protected:
    void SetUp() override {
        OstrelService::SetUp();
        // This program itself is the registered client here, so it can open many callers.
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        SetParameter(L"GuiBinary", std::wstring(self, n));
    }

    std::string StatusRequest() { return "GET /status HTTP/1.1\r\nX-Auth-Token: " + Conf().token + "\r\n\r\n"; }

    // True when the service has closed the connection (or sent anything) without waiting.
    static bool Answered(SOCKET s) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval now{0, 0};
        return select(0, &readable, nullptr, nullptr, &now) == 1;
    }
};

TEST_F(OstrelServiceLoad, TwoHundredCallersAtOnceAreAllAnswered) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::string request = StatusRequest();
    constexpr int kCallers = 200;
    std::vector<Reply> replies(kCallers);
    std::vector<ULONGLONG> waited(kCallers);
    std::vector<std::thread> callers;
    const ULONGLONG started = GetTickCount64();
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            const ULONGLONG from = GetTickCount64();
            replies[size_t(i)] = RawRequest(port_, {request}, 0, 120000);
            waited[size_t(i)] = GetTickCount64() - from;
        });
    }
    for (auto& t : callers) t.join();
    const ULONGLONG took = GetTickCount64() - started;
    int answered = 0;
    // What the others got and how long they waited for it, so a failure tells its kind.
    std::map<std::string, std::pair<int, ULONGLONG>> others;
    for (size_t i = 0; i < replies.size(); ++i) {
        const Reply& r = replies[i];
        if (r.status == 200 && r.body == "{\"running\":false}") {
            ++answered;
            continue;
        }
        auto& [count, longest] = others[std::to_string(r.status) + " " + r.body];
        ++count;
        longest = std::max(longest, waited[i]);
    }
    std::string told;
    for (const auto& [reply, seen] : others)
        told +=
            reply + ": " + std::to_string(seen.first) + " callers, longest " + std::to_string(seen.second) + " ms\n";
    EXPECT_EQ(answered, kCallers) << told << Log();
    // A figure to read, not a limit: the machine's load decides it.
    std::printf("[ostrel load] %d concurrent callers answered in %llu ms\n", answered, took);
}

// Another program floods the service with 200 callers, each asking again as soon as it is
// refused, half of them with the right token. Every caller check needs a TCP table read begun
// after its accept, and under Wine such a read takes seconds while the flood holds its
// connections: the registered caller is still answered, never refused for the time the reads
// take, and the flood only ever gets refusals.
TEST_F(OstrelServiceLoad, TheRegisteredCallerIsAnsweredWhileAnotherProgramFloods) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    const std::wstring floodingName = L"ostrel-flooding-" + name_, stopName = L"ostrel-flood-stop-" + name_;
    HANDLE flooding = CreateEventW(nullptr, TRUE, FALSE, floodingName.c_str());
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    ASSERT_TRUE(flooding && stop);
    constexpr int kCallers = 200;
    testwin::RunResult flood;
    std::thread flooder([&] {
        flood = testwin::Run(L"ostrel_flood.exe",
                             std::to_wstring(port_) + L" " + std::to_wstring(kCallers) + L" " + Token() + L" " +
                                 floodingName + L" " + stopName,
                             600000);
    });
    // Every flooding caller has been refused once: the flood is at its full height.
    const bool flooded = WaitForSingleObject(flooding, 300000) == WAIT_OBJECT_0;
    EXPECT_TRUE(flooded) << Log();
    std::vector<ULONGLONG> took;
    for (int i = 0; flooded && i < 3; ++i) {
        const ULONGLONG from = GetTickCount64();
        const Reply r = RawRequest(port_, {StatusRequest()}, 0, 180000);
        took.push_back(GetTickCount64() - from);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, "{\"running\":false}");
    }
    SetEvent(stop);
    flooder.join();
    CloseHandle(stop);
    CloseHandle(flooding);
    EXPECT_FALSE(flood.timedOut);
    long answered = 0, untrusted = 0, other = -1;
    std::sscanf(flood.out.c_str(), "answered=%ld untrusted=%ld other=%ld", &answered, &untrusted, &other);
    EXPECT_EQ(other, 0) << flood.out;
    EXPECT_GE(untrusted, kCallers) << flood.out;
    // Figures to read, not limits: the machine's load and Wine's table reads decide them.
    std::string times;
    for (const ULONGLONG t : took) times += " " + std::to_string(t) + " ms";
    std::printf("[ostrel load] registered /status answered in%s beside %d flooding callers (%ld refused)\n",
                times.c_str(), kCallers, untrusted);
}

TEST_F(OstrelServiceLoad, SilentAndSlowCallersDoNotDelayARegisteredOne) {
    ASSERT_GT(StartOstrel(), 0) << Log();
    // Every held caller with the earliest moment the service may let it go: its silence
    // deadline counts from its accept, which comes after this side notes the time. (A slow
    // caller's bytes only move that moment on, and which of them the service had read when it
    // let one go cannot be told from here.)
    struct Held {
        SOCKET socket = INVALID_SOCKET;
        ULONGLONG connectedAt = 0;
        ULONGLONG DueAt() const { return connectedAt + ostrel::kReceiveTimeoutMs; }
    };
    std::vector<std::unique_ptr<Held>> held;
    const auto hold = [&] {
        auto h = std::make_unique<Held>();
        h->connectedAt = GetTickCount64();
        h->socket = ConnectLoopback(port_);
        held.push_back(std::move(h));
        return held.back().get();
    };
    for (int i = 0; i < 200; ++i) ASSERT_NE(hold()->socket, INVALID_SOCKET) << i;
    // Six callers that send a byte a second and never finish within their deadline.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> senders;
    for (int i = 0; i < 6; ++i) {
        Held* h = hold();
        ASSERT_NE(h->socket, INVALID_SOCKET);
        senders.emplace_back([s = h->socket, done] {
            const char* text = "GET /status HTTP/1.1\r\nX-Auth-Token: ";
            for (int k = 0; text[k] && WaitForSingleObject(done, k ? 1000 : 0) == WAIT_TIMEOUT; ++k) {
                if (send(s, text + k, 1, 0) != 1) break;
            }
        });
    }
    // The loop answers the version itself once it has taken in every caller before it, so
    // the registered caller comes after all the held ones.
    EXPECT_EQ(RawRequest(port_, {"GET /version HTTP/1.1\r\n\r\n"}, 0, 60000).status, 200);
    // While the registered caller waits, new silent callers keep coming: a loop that answered
    // it only once no caller was held would never answer it.
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const ULONGLONG started = GetTickCount64();
    Reply r;
    std::thread registered([&] {
        r = RawRequest(port_, {StatusRequest()}, 0, 60000);
        SetEvent(answered);
    });
    while (WaitForSingleObject(answered, 500) == WAIT_TIMEOUT) hold();
    registered.join();
    CloseHandle(answered);
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_EQ(r.status, 200) << Log();
    EXPECT_EQ(r.body, "{\"running\":false}");
    // The answer came while the other callers were held: none was let go before its own
    // deadline, as a loop that served them first would have. How many reached it meanwhile
    // depends on the machine's load; those prove nothing either way.
    std::vector<bool> released;
    for (const auto& h : held) released.push_back(Answered(h->socket));
    const ULONGLONG lookedAt = GetTickCount64();
    int early = 0, due = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i]->DueAt() <= lookedAt) {
            ++due;
        } else if (released[i]) {
            ++early;
            ADD_FAILURE() << "caller " << i << " let go " << held[i]->DueAt() - lookedAt << " ms before its deadline";
        }
    }
    EXPECT_EQ(early, 0) << "answered after " << took << " ms";
    std::printf("[ostrel load] answered in %llu ms beside %zu silent and 6 slow callers (%d past their deadline)\n",
                took, held.size() - 6, due);
    SetEvent(done);
    for (auto& t : senders) t.join();
    for (const auto& h : held) closesocket(h->socket);
    CloseHandle(done);
}

}  // namespace
