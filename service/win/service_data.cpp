/*
 * Derives the data directory from ServiceName and keeps the port, token and log in it. Paths are
 * rebuilt on each call, so ServiceName must be set first. The define must precede the first
 * include of stdlib.h, or rand_s is not declared.
 */
#define _CRT_RAND_S
#include "win/service_data.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostrel {

std::wstring ServiceName;

std::wstring DataDirPath() {
    wchar_t buf[260];
    DWORD n = GetEnvironmentVariableW(L"ProgramData", buf, 260);
    // When the buffer is too small, n is the size needed and buf is not usable, hence the
    // fallback.
    std::wstring base = (n == 0 || n >= 260) ? std::wstring(L"C:\\ProgramData") : std::wstring(buf, n);
    return base + L"\\" + ServiceName;
}

std::wstring ServiceConfPath() { return DataDirPath() + L"\\service.conf"; }
std::wstring CoreStderrLogPath() { return DataDirPath() + L"\\core.stderr.log"; }

// On false, conf may be partly filled. A repeated key overrides the earlier one.
bool ReadServiceConf(ServiceConf& conf) {
    FILE* f = _wfopen(ServiceConfPath().c_str(), L"rb");
    if (!f) return false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        if (std::strncmp(line, "port=", 5) == 0) conf.port = std::atoi(line + 5);
        else if (std::strncmp(line, "token=", 6) == 0) conf.token = line + 6;
    }
    std::fclose(f);
    return conf.port > 0 && !conf.token.empty();
}

bool WriteServiceConf(const ServiceConf& conf) {
    // An existing directory makes this fail harmlessly; the open below decides.
    CreateDirectoryW(DataDirPath().c_str(), nullptr);
    FILE* f = _wfopen(ServiceConfPath().c_str(), L"wb");
    if (!f) return false;
    std::fprintf(f, "port=%d\ntoken=%s\n", conf.port, conf.token.c_str());
    std::fclose(f);
    return true;
}

// FNV-1a over the name's UTF-16 units, so one name always gives the same port, from 17800 to
// 18199: a hash of 1234 leaves 34, giving 17834.
int DefaultPort() {
    uint32_t h = 2166136261u;
    for (wchar_t c : ServiceName) {
        h ^= static_cast<uint16_t>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h % 400) + 17800;
}

std::string GenerateToken() {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        unsigned int v = 0;
        rand_s(&v);
        // Zero padding keeps the token at 32 characters: 0x2a becomes 0000002a.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", v);
        out += part;
    }
    return out;
}

void LogLine(const char* format, ...) {
    FILE* f = _wfopen((DataDirPath() + L"\\service.log").c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::fprintf(f, "[%04d-%02d-%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    std::fputs("\r\n", f);
    std::fclose(f);
}

}  // namespace ostrel
