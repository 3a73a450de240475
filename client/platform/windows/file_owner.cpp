/*
 * Reads a file's owner from its security descriptor, then compares it with two well-known accounts
 * or gives it as text. An owner that cannot be read counts as neither account, so the test answers
 * false.
 */
#include "platform/windows/file_owner.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace win_file_owner {
namespace {

struct OwnerInfo {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Points into descriptor, so it is valid only while this object lives and must not be freed by
    // itself.
    PSID owner = nullptr;
    ~OwnerInfo() {
        if (descriptor) LocalFree(descriptor);
    }
};

bool readOwner(const std::wstring& path, OwnerInfo& info) {
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &info.owner,
                                           nullptr, nullptr, nullptr, &info.descriptor);
    return rc == ERROR_SUCCESS && info.owner != nullptr;
}

}  // namespace

bool isOwnedBySystemOrAdministrators(const std::wstring& path) {
    OwnerInfo info;
    if (!readOwner(path, info)) return false;
    return IsWellKnownSid(info.owner, WinLocalSystemSid) || IsWellKnownSid(info.owner, WinBuiltinAdministratorsSid);
}

std::wstring ownerSid(const std::wstring& path) {
    OwnerInfo info;
    if (!readOwner(path, info)) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(info.owner, &text)) return {};
    std::wstring result(text);
    LocalFree(text);
    return result;
}

}  // namespace win_file_owner
