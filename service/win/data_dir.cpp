#define _CRT_RAND_S
#include "win/data_dir.h"

#include "win/service_state.h"

#include <windows.h>

#include <cstdlib>

namespace ostrel {

namespace {

// Up to about two seconds of readers holding the old file.
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplaceRetryMs = 20;

}  // namespace

std::wstring DataDirPath() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", buf, MAX_PATH);
    // A value that does not fit the buffer reads as missing, as an empty one does.
    std::wstring base = (n == 0 || n >= MAX_PATH) ? std::wstring(L"C:\\ProgramData") : std::wstring(buf, n);
    return base + L"\\" + ServiceName;
}

std::wstring ServiceConfPath() { return DataDirPath() + L"\\service.conf"; }
std::wstring CoreStderrLogPath() { return DataDirPath() + L"\\core.stderr.log"; }

void CreateDataDirectory() { CreateDirectoryW(DataDirPath().c_str(), nullptr); }

bool ReadServiceConf(ServiceConf& conf) {
    // Shared for deletion too: where the system replaces a file that is open, this read does not
    // hold the writer off.
    HANDLE h =
        CreateFileW(ServiceConfPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0 && bytes.size() < (1u << 20)) bytes.append(buf, got);
    CloseHandle(h);
    return ParseServiceConf(bytes, conf);
}

bool WriteServiceConf(const ServiceConf& conf) {
    CreateDataDirectory();
    // The client reads service.conf on every call and the service rewrites it at every start, so
    // it is never rewritten in place: a reader would find it empty or cut short. The new text goes
    // to a file beside it, which then takes its name in one step.
    const std::wstring path = ServiceConfPath();
    const std::wstring temp = path + L".tmp";
    // A left-over or planted entry of that name goes first (a link is removed, not followed), and
    // CREATE_NEW refuses anything that takes its place in between.
    DeleteFileW(temp.c_str());
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string text = FormatServiceConf(conf);
    DWORD done = 0;
    // On the disk before it takes the name: a power loss must leave the old file or the new one.
    const bool written = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
                         done == text.size() && FlushFileBuffers(h);
    CloseHandle(h);
    bool replaced = false;
    // Wine, and Windows without POSIX renames, will not replace a file that is open: a reader (the
    // client reads it on every call) holds the replace off for as long as its read takes, a moment.
    for (int attempt = 0; written && !replaced && attempt < kReplaceAttempts; ++attempt) {
        replaced = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!replaced) {
            const DWORD err = GetLastError();
            if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
            // A folder in its place is refused the same way, and no wait makes it go.
            const DWORD attrs = GetFileAttributesW(path.c_str());
            if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) break;
            Sleep(kReplaceRetryMs);
        }
    }
    if (!replaced) DeleteFileW(temp.c_str());
    return replaced;
}

int DefaultPort() {
    return DefaultPortFor(
        std::u16string_view(reinterpret_cast<const char16_t*>(ServiceName.data()), ServiceName.size()));
}

std::string GenerateToken() {
    uint32_t words[4];
    for (uint32_t& w : words) {
        unsigned int v = 0;
        rand_s(&v);
        w = v;
    }
    return FormatToken(words);
}

std::wstring ParametersKeyPath() { return L"SYSTEM\\CurrentControlSet\\Services\\" + ServiceName + L"\\Parameters"; }

std::wstring ReadParameter(const wchar_t* valueName) {
    wchar_t buf[260] = {};
    DWORD size = sizeof buf;
    const LSTATUS rc =
        RegGetValueW(HKEY_LOCAL_MACHINE, ParametersKeyPath().c_str(), valueName, RRF_RT_REG_SZ, nullptr, buf, &size);
    if (rc != ERROR_SUCCESS) return {};
    return std::wstring(buf);
}

}  // namespace ostrel
