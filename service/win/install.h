#pragma once
// Install, uninstall and hardening of the data directory.
#include "core/command_line.h"

#include <windows.h>

#include <string>

namespace ostrel {

// Refuses (3) when the core's or the client's folder could be changed by non-administrators,
// hardens the data directory, then registers and starts the service.
ExitCode InstallService(const std::wstring& corePath, const std::wstring& guiPath);
ExitCode UninstallService();

struct HardenResult {
    bool hardened = false;      // owner and protected DACL were set
    bool recreated = false;     // the old directory was untrusted and its files were dropped
    bool reparsePoint = false;  // the path still leads through a junction or link; never used
};
HardenResult HardenDataDirEx();
bool HardenDataDir();

bool IsTrustedSid(PSID sid);

// Text before the last backslash; the whole path when there is none.
std::wstring ParentDirectory(const std::wstring& path);

// Owner trusted, DACL present and no untrusted allow-write entry.
bool IsFolderSafeForInstall(const std::wstring& folder);

// True when every file directly in the data directory is owned by a trusted principal.
bool DataDirFilesTrusted();

// The second half of install: create or reconfigure the service to run ownPath, register the
// executables, make service.conf (a new one with a new token when freshConf) and start it.
ExitCode RegisterAndStartService(const std::wstring& ownPath, const std::wstring& corePath, const std::wstring& guiPath,
                                 bool freshConf);

// The service's command line as the service manager starts it.
std::wstring ServiceCommandLine(const std::wstring& ownPath);

}  // namespace ostrel
