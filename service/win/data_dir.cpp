#define _CRT_RAND_S
#include "win/data_dir.h"

#include "win/service_state.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace ostrel {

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
    FILE* f = _wfopen(ServiceConfPath().c_str(), L"rb");
    if (!f) return false;
    std::string bytes;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (1u << 20)) bytes.append(buf, got);
    std::fclose(f);
    return ParseServiceConf(bytes, conf);
}

bool WriteServiceConf(const ServiceConf& conf) {
    CreateDataDirectory();
    FILE* f = _wfopen(ServiceConfPath().c_str(), L"wb");
    if (!f) return false;
    const std::string text = FormatServiceConf(conf);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

int DefaultPort() {
    return DefaultPortFor(std::u16string_view(reinterpret_cast<const char16_t*>(ServiceName.data()),
                                              ServiceName.size()));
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

std::wstring ParametersKeyPath() {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + ServiceName + L"\\Parameters";
}

std::wstring ReadParameter(const wchar_t* valueName) {
    wchar_t buf[260] = {};
    DWORD size = sizeof buf;
    const LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, ParametersKeyPath().c_str(), valueName,
                                    RRF_RT_REG_SZ, nullptr, buf, &size);
    if (rc != ERROR_SUCCESS) return {};
    return std::wstring(buf);
}

}  // namespace ostrel
