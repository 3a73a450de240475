// ostrel.exe started by Wine's service manager: status reports, controls and the loop's result.
#include "support/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so a caller polling for a log that does not exist
// yet simply finds no match and tries again.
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

// Registers a demand-start service per test and leaves starting it to the test body. The name
// holds only the process id, so tests run in one process reuse it: TearDown must remove the
// service before the next SetUp can create it again.
class OstrelUnderScm : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = L"ostrel-scm-" + std::to_wstring(GetCurrentProcessId());
        // Services get the machine's environment, not this test's, and Wine's service manager
        // hands them its own idea of ProgramData: look in each place it may point to.
        for (const wchar_t* base : {L"%SystemDrive%\\ProgramData", L"%SystemDrive%\\users\\Public", L"%ProgramData%"}) {
            wchar_t pd[MAX_PATH];
            ExpandEnvironmentStringsW(base, pd, MAX_PATH);
            candidates_.push_back(std::wstring(pd) + L"\\" + name_);
        }
        // A starting value only: Log() switches to whichever candidate turns out to hold
        // service.log.
        dataDir_ = candidates_[0];
        scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(scm_, nullptr);
        const std::wstring cmd = testwin::Quote(testwin::BinDir() + L"\\ostrel.exe") + L" run --name " + name_;
        service_ = CreateServiceW(scm_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, cmd.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(service_, nullptr) << GetLastError();
    }

    void TearDown() override {
        if (service_) {
            SERVICE_STATUS st;
            // The result is ignored because a test may have stopped the service already; the wait
            // below then returns on its first look.
            ControlService(service_, SERVICE_CONTROL_STOP, &st);
            WaitFor(SERVICE_STOPPED);
            // Deletion only marks the service. It goes away once it has stopped and its handles
            // are closed, hence the stop before and the close after.
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (scm_) CloseServiceHandle(scm_);
        std::error_code ignored;
        for (const auto& dir : candidates_) std::filesystem::remove_all(dir, ignored);
    }

    SERVICE_STATUS_PROCESS Status() {
        SERVICE_STATUS_PROCESS st{};
        DWORD needed = 0;
        // If the query fails, st stays zeroed, and state 0 equals no SERVICE_* state, so WaitFor
        // keeps polling.
        QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed);
        return st;
    }

    // Polls 300 times, 50 ms apart, so it gives up after about 15 s. A state that lasts less than
    // one pause can be missed.
    bool WaitFor(DWORD state) {
        for (int i = 0; i < 300; ++i) {
            if (Status().dwCurrentState == state) return true;
            Sleep(50);
        }
        return false;
    }

    // Searches again on each call, since the log may appear between calls. If several candidates
    // hold one, the last wins.
    std::string Log() {
        for (const auto& dir : candidates_) {
            if (GetFileAttributesW((dir + L"\\service.log").c_str()) != INVALID_FILE_ATTRIBUTES) dataDir_ = dir;
        }
        return ReadAll(dataDir_ + L"\\service.log");
    }

    std::wstring name_, dataDir_;
    std::vector<std::wstring> candidates_;
    SC_HANDLE scm_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

TEST_F(OstrelUnderScm, RunsAnswersControlsAndStops) {
    ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(WaitFor(SERVICE_RUNNING));
    EXPECT_EQ(Status().dwControlsAccepted, DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
    // A hang guard only: Wine under load takes seconds to bring the loop up.
    for (int i = 0; i < 1200 && Log().find("listening on 127.0.0.1:") == std::string::npos; ++i) Sleep(50);
    EXPECT_NE(Log().find("listening on 127.0.0.1:"), std::string::npos);

    SERVICE_STATUS st;
    EXPECT_TRUE(ControlService(service_, SERVICE_CONTROL_INTERROGATE, &st));
    // Pause is refused because the accepted controls checked above do not include it; the state
    // must still be running afterwards.
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_PAUSE, &st));
    EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_RUNNING));

    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &st));
    ASSERT_TRUE(WaitFor(SERVICE_STOPPED));
    EXPECT_EQ(Status().dwWin32ExitCode, 0u);
    EXPECT_EQ(Status().dwServiceSpecificExitCode, 0u);
    EXPECT_NE(Log().find("service loop exited"), std::string::npos) << Log();
}

TEST_F(OstrelUnderScm, LoopFailureIsTheStoppedExitCode) {
    // A folder where service.conf belongs: the loop cannot publish its port and gives up.
    for (const auto& dir : candidates_) {
        // The parent comes first, as CreateDirectoryW makes one level only. Every candidate gets
        // the obstacle because the folder the service will use is not known yet.
        CreateDirectoryW(dir.c_str(), nullptr);
        CreateDirectoryW((dir + L"\\service.conf").c_str(), nullptr);
    }
    ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
    // Does not wait for SERVICE_RUNNING first: the loop may fail so soon that polling never sees
    // that state.
    ASSERT_TRUE(WaitFor(SERVICE_STOPPED));
    EXPECT_EQ(Status().dwWin32ExitCode, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_NE(Log().find("FATAL: cannot write"), std::string::npos) << Log();
}

}  // namespace
