/*
 * Builds status records and control answers as plain values and leaves the reporting to the
 * caller. Pending reports draw on a counter the caller passes in, so sharing one makes checkpoints
 * rise across start and stop, while running and stopped carry checkpoint and wait hint 0.
 */
#include "core/service_status.h"

#include <cstdio>

namespace ostrel {

StatusReport StartPendingReport(uint32_t& counter) { return StatusReport{kServiceStartPending, 0, 0, counter++, 3000}; }

StatusReport RunningReport() { return StatusReport{kServiceRunning, kAcceptStopAndShutdown, 0, 0, 0}; }

StatusReport StopPendingReport(uint32_t& counter) { return StatusReport{kServiceStopPending, 0, 0, counter++, 12000}; }

StatusReport StoppedReport(uint32_t loopResult) { return StatusReport{kServiceStopped, 0, loopResult, 0, 0}; }

// Interrogate is accepted with result 0 but stops nothing.
ControlDecision DecideControl(uint32_t control) {
    if (control == kControlStop || control == kControlShutdown) return {true, 0};
    if (control == kControlInterrogate) return {false, 0};
    return {false, kErrorCallNotImplemented};
}

std::string FormatLogLine(int year, int month, int day, int hour, int minute, int second, const std::string& message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", year, month, day, hour, minute, second);
    return stamp + message + "\r\n";
}

}  // namespace ostrel
