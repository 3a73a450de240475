/*
 * Builds folder security descriptions in memory and checks what IsFolderSafe says about them, so
 * no real folder or account is needed. Allow and Deny make one access entry each, Folder wraps a
 * list of entries into a view that passes the basic checks, and single cases then take one
 * property away. The expected rule is that the owner must be trusted and that no allow entry may
 * give an untrusted SID a right from kUnsafeWriteMask. Entries carry trust as a plain flag, so the
 * last test checks separately which SID texts count as trusted.
 */
#include "core/dir_eval.h"

#include <gtest/gtest.h>

namespace {

using ostrel::AceView;
using ostrel::FolderSecurityView;

// The rights are spelled out here instead of taken from dir_eval.h, so a changed mask there makes
// MaskIsTheEightWriteRights fail.
constexpr uint32_t kGenericAll = 0x10000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericExecute = 0x20000000;
constexpr uint32_t kWriteOwner = 0x00080000;
constexpr uint32_t kWriteDac = 0x00040000;
constexpr uint32_t kDelete = 0x00010000;
constexpr uint32_t kWriteAttributes = 0x00000100;
constexpr uint32_t kAppendData = 0x00000004;
constexpr uint32_t kWriteData = 0x00000002;
// This right and kWriteEa are not part of the mask; FolderTable grants both to users and still
// expects a safe folder.
constexpr uint32_t kDeleteChild = 0x00000040;
constexpr uint32_t kWriteEa = 0x00000010;
constexpr uint32_t kReadExecute = 0x001200A9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE
constexpr uint32_t kFileAllAccess = 0x001F01FF;

AceView Allow(uint32_t mask, bool trusted, uint8_t flags = 0) {
    return AceView{ostrel::kAccessAllowedAceType, flags, mask, trusted};
}
AceView Deny(uint32_t mask, bool trusted) { return AceView{ostrel::kAccessDeniedAceType, 0, mask, trusted}; }

// Only the owner's trust and the entries vary, so a verdict comes from those or from the one field
// a case changes afterwards.
FolderSecurityView Folder(std::vector<AceView> entries, bool ownerTrusted = true) {
    FolderSecurityView f;
    f.readable = true;
    f.hasOwner = true;
    f.ownerTrusted = ownerTrusted;
    f.daclPresent = true;
    f.entries = std::move(entries);
    return f;
}

TEST(DirEval, MaskIsTheEightWriteRights) {
    EXPECT_EQ(ostrel::kUnsafeWriteMask, kGenericAll | kGenericWrite | kWriteOwner | kWriteDac | kDelete |
                                            kWriteAttributes | kAppendData | kWriteData);
}

TEST(DirEval, FolderTable) {
    FolderSecurityView unreadable;
    FolderSecurityView noOwner = Folder({});
    noOwner.hasOwner = false;
    // Has the same empty entry list as the safe "empty DACL" case. Windows lets everyone in when
    // the DACL is NULL, so daclPresent has to decide before the entries are looked at.
    FolderSecurityView nullDacl = Folder({});
    nullDacl.daclPresent = false;

    // Deny entries are never weighed against allow entries: Deny(kFileAllAccess) followed by
    // Allow(kWriteData) for users is unsafe, although Windows would stop at the deny first.
    struct Case {
        const char* name;
        FolderSecurityView folder;
        bool safe;
    } cases[] = {
        {"security unreadable", unreadable, false},
        {"no owner", noOwner, false},
        {"owner is the user (portable unpack)", Folder({Allow(kFileAllAccess, false)}, false), false},
        {"owner untrusted, DACL harmless", Folder({Allow(kReadExecute, false)}, false), false},
        {"NULL DACL", nullDacl, false},
        {"empty DACL grants nothing", Folder({}), true},
        {"program files layout",
         Folder({Allow(kFileAllAccess, true), Allow(kGenericAll, true, 0x08 | 0x03), Allow(kReadExecute, false),
                 Allow(kGenericRead | kGenericExecute, false, 0x0B)}),
         true},
        {"users may delete children and write EAs only", Folder({Allow(kDeleteChild | kWriteEa | kReadExecute, false)}),
         true},
        {"deny for users does not outweigh allow-write",
         Folder({Deny(kFileAllAccess, false), Allow(kWriteData, false)}), false},
        {"deny-write for users alone is harmless", Folder({Deny(kWriteData, false)}), true},
        {"inherit-only allow-write counts", Folder({Allow(kGenericWrite, false, ostrel::kInheritOnlyAceFlag | 0x03)}),
         false},
        {"unknown entry types are skipped", Folder({AceView{5, 0, kGenericAll, false}}), true},
        {"trusted SID may write", Folder({Allow(kGenericAll | kWriteDac, true)}), true},
        {"untrusted entry after trusted ones", Folder({Allow(kFileAllAccess, true), Allow(kAppendData, false)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel::IsFolderSafe(c.folder), c.safe) << c.name;
}

TEST(DirEval, EachWriteRightAloneIsUnsafe) {
    // One right per folder: a check that wanted the whole mask, instead of any overlap with it,
    // would call these folders safe.
    for (uint32_t bit :
         {kGenericAll, kGenericWrite, kWriteOwner, kWriteDac, kDelete, kWriteAttributes, kAppendData, kWriteData}) {
        EXPECT_FALSE(ostrel::IsFolderSafe(Folder({Allow(bit, false)}))) << std::hex << bit;
    }
}

TEST(DirEval, TrustedSidText) {
    // The near misses show that the whole text must match: the long service SID fails with its
    // last digit missing or one added, and S-1-5-18 fails with a trailing blank. A lowercase "s"
    // is accepted.
    struct Case {
        std::u16string sid;
        bool trusted;
    } cases[] = {
        {u"S-1-5-18", true},
        {u"S-1-5-32-544", true},
        {u"S-1-3-0", true},
        {u"S-1-5-19", true},
        {u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
        {u"s-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
        {u"S-1-5-20", false},             // NETWORK SERVICE
        {u"S-1-5-32-545", false},         // BUILTIN\Users
        {u"S-1-5-11", false},             // Authenticated Users
        {u"S-1-1-0", false},              // Everyone
        {u"S-1-3-1", false},              // CREATOR GROUP
        {u"S-1-5-21-1-2-3-1001", false},  // an ordinary account
        {u"S-1-5-21-1-2-3-500", false},   // a local administrator account is not the group
        {u"S-1-5-80-956008885-3418522649-1831038044-1853292631-227147846", false},
        {u"S-1-5-80-956008885-3418522649-1831038044-1853292631-22714784640", false},
        {u"S-1-5-18 ", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::IsTrustedSidText(c.sid), c.trusted) << std::string(c.sid.begin(), c.sid.end());
    }
    EXPECT_TRUE(ostrel::IsTrustedInstallerSidText(u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"));
    // S-1-5-18 is trusted in the table above but is not this one SID, so the two checks can't
    // replace each other.
    EXPECT_FALSE(ostrel::IsTrustedInstallerSidText(u"S-1-5-18"));
}

}  // namespace
