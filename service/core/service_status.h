#pragma once
// Status reports to the service manager, control decisions and the log line's time stamp,
// free of any OS call.
#include <cstdint>
#include <string>

namespace ostrel {

constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kAcceptStopAndShutdown = 0x1 | 0x4;
constexpr uint32_t kControlStop = 1;
constexpr uint32_t kControlInterrogate = 4;
constexpr uint32_t kControlShutdown = 5;
constexpr uint32_t kErrorCallNotImplemented = 120;

struct StatusReport {
    uint32_t state = 0;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t checkpoint = 0;
    uint32_t waitHint = 0;
};

// Pending reports take the counter's value and advance it; it starts at 1 and is never reset.
StatusReport StartPendingReport(uint32_t& counter);
StatusReport RunningReport();
StatusReport StopPendingReport(uint32_t& counter);
StatusReport StoppedReport(uint32_t loopResult);

struct ControlDecision {
    bool stop = false;  // report STOP_PENDING, then signal the stop event
    uint32_t result = 0;
};
ControlDecision DecideControl(uint32_t control);

// "[YYYY-MM-DD hh:mm:ss] " + message + "\r\n"
std::string FormatLogLine(int year, int month, int day, int hour, int minute, int second, const std::string& message);

}  // namespace ostrel
