// Install, uninstall and the data-directory hardening under Wine, in process and through ostrel.exe.
// Wine reports every file as owned by the signed-in user, so folders always fail the owner check
// here; what needs real ownership is left to Windows.
#include "win/install.h"
#include "core/dir_eval.h"
#include "support/process.h"
#include "win/data_dir.h"
#include "win/service_state.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::string StripCr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const std::wstring& path, const std::string& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
    DWORD done = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(h);
}

std::wstring TempRoot() {
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    std::wstring dir = std::wstring(buf) + L"ostrel-install-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = dir + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                RemoveDirectoryW(path.c_str()) || DeleteFileW(path.c_str());
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

// A directory symbolic link that resolves to target; false when this system cannot make one.
bool MakeDirectoryLink(const std::wstring& link, const std::wstring& target) {
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) return false;
    const DWORD attrs = GetFileAttributesW(link.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) &&
           Exists(link + L"\\service.conf");
}

TEST(Install, ParentDirectory) {
    struct Case {
        const wchar_t* path;
        const wchar_t* parent;
    } cases[] = {
        {L"C:\\Program Files\\App\\core\\sing-box.exe", L"C:\\Program Files\\App\\core"},
        {L"C:\\sing-box.exe", L"C:"},
        {L"sing-box.exe", L"sing-box.exe"},
        {L"C:\\dir\\", L"C:\\dir"},
        {L"C:/a/b.exe", L"C:/a/b.exe"},  // only backslashes separate
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel::ParentDirectory(c.path), c.parent) << Narrow(c.path);
}

TEST(Install, IsTrustedSidAgreesWithSidText) {
    const wchar_t* sids[] = {
        L"S-1-5-18",
        L"S-1-5-32-544",
        L"S-1-3-0",
        L"S-1-5-19",
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
        L"S-1-5-20",
        L"S-1-5-32-545",
        L"S-1-1-0",
        L"S-1-5-11",
        L"S-1-3-1",
        L"S-1-5-21-1-2-3-1001",
    };
    for (const wchar_t* text : sids) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(text, &sid)) << Narrow(text);
        EXPECT_EQ(ostrel::IsTrustedSid(sid),
                  ostrel::IsTrustedSidText(std::u16string(reinterpret_cast<const char16_t*>(text))))
            << Narrow(text);
        LocalFree(sid);
    }
    EXPECT_FALSE(ostrel::IsTrustedSid(nullptr));

    // The signed-in user is never trusted, administrator or not.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buf[256];
    DWORD len = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &len));
    CloseHandle(token);
    EXPECT_FALSE(ostrel::IsTrustedSid(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid));
}

TEST(Install, UserOwnedOrMissingFolderIsUnsafe) {
    const std::wstring root = TempRoot();
    EXPECT_FALSE(ostrel::IsFolderSafeForInstall(root));
    EXPECT_FALSE(ostrel::IsFolderSafeForInstall(root + L"\\missing"));
    RemoveTree(root);
}

// A private ProgramData, so the data directory of these tests never meets a real service's.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = TempRoot();
        wchar_t old[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"ProgramData", old, MAX_PATH);
        oldProgramData_ = n ? std::wstring(old, n) : L"";
        SetEnvironmentVariableW(L"ProgramData", root_.c_str());
        ostrel::ServiceName = L"ostrel-dd-test";
        dir_ = root_ + L"\\" + ostrel::ServiceName;
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ProgramData", oldProgramData_.empty() ? nullptr : oldProgramData_.c_str());
        RemoveTree(root_);
    }
    void MakeThreeFiles(const std::wstring& dir) {
        CreateDirectoryW(dir.c_str(), nullptr);
        WriteText(dir + L"\\service.conf", "port=18000\ntoken=0123456789abcdef0123456789abcdef\n");
        WriteText(dir + L"\\service.log", "old\r\n");
        WriteText(dir + L"\\core.stderr.log", "old\n");
    }
    testwin::RunResult RunOstrel(const std::wstring& args) { return testwin::Run(L"ostrel.exe", args); }

    std::wstring root_, dir_, oldProgramData_;
};

TEST_F(DataDirTest, DirectoryOfTheUserIsEmptiedAndRecreated) {
    ASSERT_EQ(ostrel::DataDirPath(), dir_);
    MakeThreeFiles(dir_);
    const ostrel::HardenResult r = ostrel::HardenDataDirEx();
    EXPECT_TRUE(r.recreated);
    EXPECT_FALSE(r.reparsePoint);
    // Wine accepts the new owner and DACL but keeps neither, so only the call is checked here.
    EXPECT_TRUE(r.hardened);
    EXPECT_TRUE(Exists(dir_));
    for (const wchar_t* f : {L"\\service.conf", L"\\service.log", L"\\core.stderr.log"}) {
        EXPECT_FALSE(Exists(dir_ + f)) << Narrow(f);
    }
}

TEST_F(DataDirTest, ForeignFileKeepsTheDirectoryButNotTheThreeFiles) {
    MakeThreeFiles(dir_);
    WriteText(dir_ + L"\\other.txt", "x");
    EXPECT_TRUE(ostrel::HardenDataDirEx().recreated);
    EXPECT_TRUE(Exists(dir_ + L"\\other.txt"));
    EXPECT_FALSE(Exists(dir_ + L"\\service.conf"));
    EXPECT_FALSE(ostrel::DataDirFilesTrusted());
}

TEST_F(DataDirTest, MissingDirectoryIsCreated) {
    const ostrel::HardenResult r = ostrel::HardenDataDirEx();
    EXPECT_FALSE(r.recreated);
    EXPECT_TRUE(Exists(dir_));
    EXPECT_TRUE(ostrel::DataDirFilesTrusted());  // nothing in it yet
}

TEST_F(DataDirTest, LinkedDirectoryIsReplacedWithoutTouchingItsTarget) {
    const std::wstring target = root_ + L"\\elsewhere";
    MakeThreeFiles(target);
    if (!MakeDirectoryLink(dir_, target)) GTEST_SKIP() << "directory links are not available here";
    const ostrel::HardenResult r = ostrel::HardenDataDirEx();
    EXPECT_TRUE(r.recreated);
    EXPECT_FALSE(r.reparsePoint);
    const DWORD attrs = GetFileAttributesW(dir_.c_str());
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(Exists(target + L"\\service.conf"));
    EXPECT_TRUE(Exists(target + L"\\service.log"));
}

TEST_F(DataDirTest, InstallRefusesAUserFolderBeforeChangingAnything) {
    const std::wstring coreDir = root_ + L"\\portable";
    CreateDirectoryW(coreDir.c_str(), nullptr);
    MakeThreeFiles(dir_);
    const std::wstring name = L"ostrel-refuse-" + std::to_wstring(GetCurrentProcessId());
    const auto r = RunOstrel(L"install --name " + name + L" --core \"" + coreDir + L"\\sing-box.exe\"");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3u);
    EXPECT_EQ(StripCr(r.err), "refusing to install: '" + Narrow(coreDir) +
                                  "' is writable by (or owned by) non-administrators; install the app with the setup "
                                  "package (any directory is fine) instead of the portable zip\n");
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_TRUE(scm);
    EXPECT_EQ(OpenServiceW(scm, name.c_str(), SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    CloseServiceHandle(scm);
    // The client's folder is checked too, after the core's.
    const std::wstring safeLooking = L"C:\\windows\\system32\\cmd.exe";
    const auto g =
        RunOstrel(L"install --name " + name + L" --core \"" + safeLooking + L"\" --gui \"" + coreDir + L"\\app.exe\"");
    EXPECT_EQ(g.exitCode, 3u);
    // The refusal is in the service log too (the data directory of the refused name).
    const std::wstring log = root_ + L"\\" + name + L"\\service.log";
    HANDLE h = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[2048] = {};
    DWORD got = 0;
    ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
    CloseHandle(h);
    EXPECT_NE(std::string(buf).find("] refusing to install: '" + Narrow(coreDir) +
                                    "' is writable by (or owned by) non-administrators\r\n"),
              std::string::npos)
        << buf;
    // Another service's files were not touched.
    EXPECT_TRUE(Exists(dir_ + L"\\service.conf"));
}

TEST_F(DataDirTest, UninstallOfAMissingServiceStillRemovesTheFiles) {
    MakeThreeFiles(dir_);
    WriteText(dir_ + L"\\service.conf.tmp", "port=18000\n");  // left by a write cut short
    const auto r = RunOstrel(L"uninstall --name " + ostrel::ServiceName);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(StripCr(r.out), "service '" + Narrow(ostrel::ServiceName) + "' removed\n");
    EXPECT_FALSE(Exists(dir_));
}

TEST_F(DataDirTest, UninstallLeavesTheTargetOfALinkedDirectory) {
    const std::wstring target = root_ + L"\\elsewhere";
    MakeThreeFiles(target);
    if (!MakeDirectoryLink(dir_, target)) GTEST_SKIP() << "directory links are not available here";
    EXPECT_EQ(RunOstrel(L"uninstall --name " + ostrel::ServiceName).exitCode, 0u);
    EXPECT_FALSE(Exists(dir_));
    EXPECT_TRUE(Exists(target + L"\\service.conf"));
}

// The client reads service.conf on every call while the service rewrites it at every start: a read
// begun before a rewrite ends with the text it began with, never half of each.
TEST_F(DataDirTest, ARewriteOfServiceConfNeverHandsAReaderPartOfEachText) {
    const ostrel::ServiceConf oldConf{18000, "0123456789abcdef0123456789abcdef"};
    const ostrel::ServiceConf newConf{18001, "fedcba9876543210fedcba9876543210"};
    ASSERT_TRUE(ostrel::WriteServiceConf(oldConf));

    // Opened as the service's own reader opens it; it has read up to the middle of the token.
    HANDLE reader =
        CreateFileW(ostrel::ServiceConfPath().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buf[128] = {};
    DWORD head = 0, tail = 0;
    ASSERT_TRUE(ReadFile(reader, buf, 24, &head, nullptr));
    ASSERT_EQ(head, 24u);

    // Wine (and Windows before its POSIX rename) will not replace a file that is open, so here the
    // write waits for the reader, which never lets go, and gives up; elsewhere it replaces the file
    // under the reader. Either way the reader is not handed a mix.
    const bool wrote = ostrel::WriteServiceConf(newConf);
    ASSERT_TRUE(ReadFile(reader, buf + head, sizeof buf - 1 - head, &tail, nullptr));
    CloseHandle(reader);
    EXPECT_EQ(std::string(buf, head + tail), ostrel::FormatServiceConf(oldConf));
    ostrel::ServiceConf read;
    ASSERT_TRUE(ostrel::ReadServiceConf(read));
    EXPECT_EQ(read.token, wrote ? newConf.token : oldConf.token);
    EXPECT_FALSE(Exists(dir_ + L"\\service.conf.tmp"));

    // With no reader left the write goes through, a stale file of its own from a write cut short
    // being no obstacle, and a reader that comes after finds the new text whole.
    WriteText(dir_ + L"\\service.conf.tmp", "port=1\n");
    ASSERT_TRUE(ostrel::WriteServiceConf(newConf));
    read = {};
    ASSERT_TRUE(ostrel::ReadServiceConf(read));
    EXPECT_EQ(read.port, newConf.port);
    EXPECT_EQ(read.token, newConf.token);
    EXPECT_FALSE(Exists(dir_ + L"\\service.conf.tmp"));
}

}  // namespace
