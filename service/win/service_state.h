#pragma once
// Process-wide state shared by every part of the service, and the service log.
#include <windows.h>

#include <cstdint>
#include <string>

namespace ostrel {

struct ServiceStatusRecordT {
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    uint32_t checkpoint = 1;  // advanced after every pending report, never reset
};

extern std::wstring ServiceName;
extern bool ConsoleMode;
extern HANDLE StopEvent;
extern CRITICAL_SECTION CoreLock;
extern volatile uint16_t ListenPort;
extern ServiceStatusRecordT ServiceStatusRecord;

// Initialised first thing in wmain, for every command.
void InitCoreLock();

// Appends one time-stamped line to service.log (and to standard output in console mode).
// Paths go in as UTF-8 through "%s", so the log stays one encoding.
void LogLine(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;

std::string WideToUtf8(const std::wstring& text);

}  // namespace ostrel
