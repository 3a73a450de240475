/*
 * Judges a folder by a reading of its owner and access entries, and a principal by its SID text.
 * IsFolderSafe goes by the trust flags already set in that reading and does not call the SID
 * functions itself.
 */
#include "core/dir_eval.h"

namespace ostrel {

const char16_t kTrustedInstallerSidText[] = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

namespace {

// ASCII folding is enough, as the known SIDs hold only "S", digits and hyphens.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

bool IsFolderSafe(const FolderSecurityView& folder) {
    if (!folder.readable) return false;
    if (!folder.hasOwner || !folder.ownerTrusted) return false;
    // A DACL that is present but empty passes, since it grants nobody anything.
    if (!folder.daclPresent) return false;
    for (const AceView& ace : folder.entries) {
        // Inherit-only entries still reach every file created in the folder, so they count.
        if (ace.type != kAccessAllowedAceType) continue;
        // One shared bit is enough: 0x1201BF shares 0x106 with the mask, while 0x1200A9 shares
        // none.
        if ((ace.mask & kUnsafeWriteMask) != 0 && !ace.sidTrusted) return false;
    }
    return true;
}

bool IsTrustedInstallerSidText(const std::u16string& sidText) {
    return EqualsIgnoringCase(sidText, kTrustedInstallerSidText);
}

bool IsTrustedSidText(const std::u16string& sidText) {
    static const char16_t* const kWellKnown[] = {
        u"S-1-5-18",      // LocalSystem
        u"S-1-5-32-544",  // BUILTIN\Administrators
        u"S-1-3-0",       // CREATOR OWNER
        u"S-1-5-19",      // LOCAL SERVICE
    };
    for (const char16_t* known : kWellKnown) {
        if (EqualsIgnoringCase(sidText, known)) return true;
    }
    return IsTrustedInstallerSidText(sidText);
}

}  // namespace ostrel
