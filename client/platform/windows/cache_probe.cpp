#include "platform/windows/cache_probe.h"

#include <windows.h>

namespace win_cache_probe {

bool isHeldOpen(const std::wstring& path) {
    const std::wstring probe = path + L".probe";
    if (!MoveFileExW(path.c_str(), probe.c_str(), 0)) {
        const DWORD error = GetLastError();
        // A missing file is not held by anyone.
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    MoveFileExW(probe.c_str(), path.c_str(), 0);
    return false;
}

}  // namespace win_cache_probe
