#pragma once
// The data directory under ProgramData, service.conf and the service's registry parameters.
#include "core/service_conf.h"

#include <string>

namespace ostrel {

std::wstring DataDirPath();        // not created
std::wstring ServiceConfPath();    // data directory + "\service.conf"
std::wstring CoreStderrLogPath();  // data directory + "\core.stderr.log"

// Creates the data directory with default security; an existing directory is fine.
void CreateDataDirectory();

bool ReadServiceConf(ServiceConf& conf);  // valid after reading
// Replaces service.conf as a whole: a reader meets the old file or the new one, never a part.
bool WriteServiceConf(const ServiceConf& conf);  // the new text took the file's place
int DefaultPort();                               // from ServiceName
std::string GenerateToken();                     // 32 lowercase hex digits

// A REG_SZ value of HKLM\SYSTEM\CurrentControlSet\Services\<ServiceName>\Parameters;
// empty when it cannot be read.
std::wstring ReadParameter(const wchar_t* valueName);
std::wstring ParametersKeyPath();

}  // namespace ostrel
