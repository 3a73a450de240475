#include "win/service_state.h"

#include "core/service_status.h"
#include "win/data_dir.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ostrel {

std::wstring ServiceName;
bool ConsoleMode = false;
HANDLE StopEvent = nullptr;
CRITICAL_SECTION CoreLock;
volatile uint16_t ListenPort = 0;
ServiceStatusRecordT ServiceStatusRecord;

void InitCoreLock() { InitializeCriticalSection(&CoreLock); }

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string message;
    if (n >= 0 && size_t(n) < sizeof small) {
        message.assign(small, size_t(n));
    } else if (n >= 0) {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        message.assign(big.data(), size_t(n));
    }
    va_end(args);

    // Requests are served on several threads; one line at a time keeps lines whole.
    static std::mutex lineLock;
    const std::lock_guard<std::mutex> hold(lineLock);
    // The console copy comes first and does not depend on the file: a data directory that
    // cannot be written is itself a reason the console must be able to show.
    if (ConsoleMode) {
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    const std::wstring path = DataDirPath() + L"\\service.log";
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    const std::string line = FormatLogLine(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, message);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

}  // namespace ostrel
