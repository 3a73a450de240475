#pragma once
// The rename test of the core's cache file (plain Win32).
#include <string>

namespace win_cache_probe {

// Moves the file to its ".probe" name and back: a file that another process holds open
// without delete sharing cannot be moved, which is what this detects.
bool isHeldOpen(const std::wstring& path);

}  // namespace win_cache_probe
