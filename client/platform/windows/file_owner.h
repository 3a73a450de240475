#pragma once
// Owner test of a file (plain Win32).
#include <string>

namespace win_file_owner {

// True when the file's owner is LocalSystem or the built-in Administrators group.
bool isOwnedBySystemOrAdministrators(const std::wstring& path);
// The owner's SID in string form ("S-1-5-18"), empty when it cannot be read.
std::wstring ownerSid(const std::wstring& path);

}  // namespace win_file_owner
