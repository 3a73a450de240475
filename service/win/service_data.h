#pragma once
// Stand-in for the service's shared state, data-directory paths, service.conf and log until the
// service loop's own versions are merged; same names and behaviour, so callers need no change.
#include <string>

namespace ostrel {

extern std::wstring ServiceName;

struct ServiceConf {
    int port = 0;
    std::string token;
};

std::wstring DataDirPath();
std::wstring ServiceConfPath();
std::wstring CoreStderrLogPath();
bool ReadServiceConf(ServiceConf& conf);
bool WriteServiceConf(const ServiceConf& conf);
int DefaultPort();
std::string GenerateToken();
void LogLine(const char* format, ...);

}  // namespace ostrel
