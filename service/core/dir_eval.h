#pragma once
// Decides whether a folder's security lets anybody but the system's own principals change it.
// The Win32 side reads the owner and DACL and resolves every SID to "trusted or not"; the rules
// over that reading live here so they can be checked without Windows.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// GENERIC_ALL | GENERIC_WRITE | WRITE_OWNER | WRITE_DAC | DELETE | FILE_WRITE_ATTRIBUTES |
// FILE_APPEND_DATA | FILE_WRITE_DATA. FILE_DELETE_CHILD and FILE_WRITE_EA are left out on purpose.
constexpr uint32_t kUnsafeWriteMask = 0x500D0106u;

constexpr uint8_t kAccessAllowedAceType = 0;   // ACCESS_ALLOWED_ACE_TYPE
constexpr uint8_t kAccessDeniedAceType = 1;    // ACCESS_DENIED_ACE_TYPE
constexpr uint8_t kInheritOnlyAceFlag = 0x08;  // INHERIT_ONLY_ACE

struct AceView {
    uint8_t type = kAccessAllowedAceType;
    uint8_t flags = 0;
    uint32_t mask = 0;
    bool sidTrusted = false;
};

struct FolderSecurityView {
    bool readable = false;  // owner and DACL could be read at all
    bool hasOwner = false;
    bool ownerTrusted = false;
    bool daclPresent = false;      // false: a NULL DACL, which grants everything to everybody
    std::vector<AceView> entries;  // in DACL order
};

// True when only trusted principals own or may write the folder. Deny entries are not weighed
// against allow entries: one untrusted allow-write entry is enough to refuse.
bool IsFolderSafe(const FolderSecurityView& folder);

// SID text of the TrustedInstaller service account.
extern const char16_t kTrustedInstallerSidText[];

// The trusted principals by their SID text: LocalSystem, BUILTIN\Administrators, CREATOR OWNER,
// LOCAL SERVICE and TrustedInstaller. Case is ignored.
bool IsTrustedSidText(const std::u16string& sidText);
bool IsTrustedInstallerSidText(const std::u16string& sidText);

}  // namespace ostrel
