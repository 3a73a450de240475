/*
 * Registers, reconfigures, starts and removes the Windows service, and sets the access rights of
 * its data directory. InstallService first refuses program folders that fail the safety check,
 * then hardens the data directory and decides from its state whether the old token may be kept.
 * RegisterAndStartService does the rest in a fixed order: stop and reconfigure an existing service
 * or create one, write the registry parameters and service.conf, and start it last.
 * UninstallService undoes this by stopping and deleting the service before it removes the
 * directory.
 */
#include "win/install.h"

#include "core/dir_eval.h"
#include "win/data_dir.h"
#include "win/service_state.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <memory>

namespace ostrel {

namespace {

// service.conf.tmp is what a write cut short (power lost, process killed) leaves behind.
const wchar_t* const kDataDirFiles[] = {L"\\service.conf", L"\\service.conf.tmp", L"\\core.stderr.log",
                                        L"\\service.log"};

// Security descriptors, ACLs and SID strings returned by the calls below are allocated by the
// system and must be released with LocalFree.
struct LocalFreeDeleter {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalPtr = std::unique_ptr<void, LocalFreeDeleter>;

// Owns a service manager handle; copying is deleted because two owners would close it twice. The
// member is open so that a handle created after a failed open can be put in and is closed the same
// way.
struct ScHandle {
    SC_HANDLE h = nullptr;
    explicit ScHandle(SC_HANDLE v) : h(v) {}
    ~ScHandle() {
        if (h) CloseServiceHandle(h);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
};

// File handles need a wrapper of their own because CreateFileW reports failure as
// INVALID_HANDLE_VALUE, not as null.
struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit FileHandle(HANDLE v) : h(v) {}
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// Opens the object itself, never what a junction or link points at.
HANDLE OpenNoFollow(const std::wstring& path, DWORD access) {
    // Backup semantics are required to open a directory at all. Sharing everything keeps this
    // handle from blocking other users of the object.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Unreadable is kept apart because the callers treat it differently: HardenDataDirEx recreates the
// directory only on Untrusted, while DataDirFilesTrusted accepts nothing but Trusted.
enum class OwnerRead { Unreadable, Untrusted, Trusted };

OwnerRead ReadOwnerNoFollow(const std::wstring& path) {
    FileHandle f(OpenNoFollow(path, READ_CONTROL));
    if (!f.ok()) return OwnerRead::Unreadable;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(f.h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS) {
        return OwnerRead::Unreadable;
    }
    // The owner SID points into this descriptor, so the descriptor must live until the SID has
    // been checked. An object without an owner counts as untrusted.
    LocalPtr hold(sd);
    return (owner && IsTrustedSid(owner)) ? OwnerRead::Trusted : OwnerRead::Untrusted;
}

// Files that are missing are passed over. Only these names are deleted, so a directory with
// anything else in it is not empty and the RemoveDirectoryW that follows leaves it in place.
void DeleteDataDirFiles(const std::wstring& dir) {
    for (const wchar_t* name : kDataDirFiles) DeleteFileW((dir + name).c_str());
}

bool IsReparsePoint(DWORD attrs) {
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // look like a link.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Removes a junction or link without touching the folder it leads to.
void RemoveLink(const std::wstring& path, DWORD attrs) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
    else DeleteFileW(path.c_str());
}

// Taking the array by reference makes sizeof give the full buffer size; a pointer parameter would
// give the size of a pointer.
bool MakeWellKnownSid(WELL_KNOWN_SID_TYPE type, BYTE (&buf)[SECURITY_MAX_SID_SIZE]) {
    DWORD size = sizeof buf;
    return CreateWellKnownSid(type, nullptr, buf, &size) != FALSE;
}

// Only waits: the caller must have sent the stop already. It polls every half second, so 20 polls
// are 10 seconds at most. A failed query ends the wait too, and the caller is not told whether the
// service stopped.
void StopAndWait(SC_HANDLE svc, int polls) {
    for (int i = 0; i < polls; ++i) {
        Sleep(500);
        SERVICE_STATUS st{};
        if (!QueryServiceStatus(svc, &st) || st.dwCurrentState == SERVICE_STOPPED) return;
    }
}

}  // namespace

// "C:\Apps\gui.exe" gives "C:\Apps". Only backslashes separate, and a path without one comes back
// unchanged.
std::wstring ParentDirectory(const std::wstring& path) {
    const size_t pos = path.find_last_of(L'\\');
    return pos == std::wstring::npos ? path : path.substr(0, pos);
}

// Compares with a fixed list of well-known SIDs first, then by text for TrustedInstaller, which
// has no well-known type to build a SID from. A null or malformed SID is not trusted, nor is one
// that cannot be turned into text.
bool IsTrustedSid(PSID sid) {
    if (!sid || !IsValidSid(sid)) return false;
    static const WELL_KNOWN_SID_TYPE kTrusted[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid,
                                                   WinLocalServiceSid};
    for (WELL_KNOWN_SID_TYPE type : kTrusted) {
        BYTE buf[SECURITY_MAX_SID_SIZE];
        if (MakeWellKnownSid(type, buf) && EqualSid(sid, buf)) return true;
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return false;
    LocalPtr hold(text);
    return IsTrustedInstallerSidText(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

// Collects owner and access entries into a plain view and leaves the verdict to IsFolderSafe, so
// the rules stay in one place. If the security information cannot be read, the view is passed on
// as constructed.
bool IsFolderSafeForInstall(const std::wstring& folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    FolderSecurityView view;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return IsFolderSafe(view);
    }
    LocalPtr hold(sd);
    view.readable = true;
    view.hasOwner = owner != nullptr;
    view.ownerTrusted = owner && IsTrustedSid(owner);
    // A null DACL grants everyone full access, while an empty one grants nobody any, so the two
    // must not be confused: the empty one is present with no entries.
    view.daclPresent = dacl != nullptr;
    if (dacl) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            if (!GetAce(dacl, i, &raw)) continue;
            const auto* header = static_cast<const ACE_HEADER*>(raw);
            AceView ace;
            ace.type = header->AceType;
            ace.flags = header->AceFlags;
            // Mask and SID are read only from plain allow entries, because other kinds may lay out
            // their fields differently. Those reach the view with type and flags alone.
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
                ace.mask = allowed->Mask;
                // The SID is stored inside the entry and begins at this field, so the field's
                // address is the SID.
                ace.sidTrusted = IsTrustedSid(const_cast<DWORD*>(&allowed->SidStart));
            }
            view.entries.push_back(ace);
        }
    }
    return IsFolderSafe(view);
}

// Works in two stages: a link or an untrusted directory is removed first, then the directory is
// created if needed and given a new owner and access list. The recreated flag makes InstallService
// drop the old configuration.
HardenResult HardenDataDirEx() {
    HardenResult result;
    const std::wstring dir = DataDirPath();

    const DWORD attrs = GetFileAttributesW(dir.c_str());
    if (IsReparsePoint(attrs)) {
        // A junction would carry the ACL change and every write of the service to its target.
        std::fwprintf(stderr, L"data dir is a reparse point, recreating: %ls\n", dir.c_str());
        RemoveLink(dir, attrs);
        result.recreated = true;
    } else if (attrs != INVALID_FILE_ATTRIBUTES && ReadOwnerNoFollow(dir) == OwnerRead::Untrusted) {
        std::fwprintf(stderr, L"data dir was pre-created by a non-admin user, recreating: %ls\n", dir.c_str());
        DeleteDataDirFiles(dir);
        RemoveDirectoryW(dir.c_str());
        result.recreated = true;
    }

    // Fails harmlessly when the directory exists. What really stands at the path is checked later,
    // on the opened handle.
    CreateDirectoryW(dir.c_str(), nullptr);

    BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE], users[SECURITY_MAX_SID_SIZE];
    if (!MakeWellKnownSid(WinLocalSystemSid, system) || !MakeWellKnownSid(WinBuiltinAdministratorsSid, admins) ||
        !MakeWellKnownSid(WinBuiltinUsersSid, users)) {
        return result;
    }
    EXPLICIT_ACCESSW entries[3] = {};
    PSID trustees[3] = {system, admins, users};
    // In the order of the trustees: the system account and administrators get full access,
    // ordinary users may read but not write.
    const DWORD rights[3] = {GENERIC_ALL, GENERIC_ALL, GENERIC_READ | GENERIC_EXECUTE};
    for (int i = 0; i < 3; ++i) {
        entries[i].grfAccessPermissions = rights[i];
        entries[i].grfAccessMode = SET_ACCESS;
        // Files and folders created inside receive the same rights.
        entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(trustees[i]);
    }
    PACL acl = nullptr;
    // No old list is passed in, so the result holds these three entries and nothing from the
    // previous one.
    if (SetEntriesInAclW(3, entries, nullptr, &acl) != ERROR_SUCCESS) return result;
    LocalPtr holdAcl(acl);

    // The check and the change go through one handle, so the directory cannot be swapped for a
    // junction in between.
    FileHandle h(OpenNoFollow(dir, READ_CONTROL | WRITE_DAC | WRITE_OWNER));
    if (!h.ok()) return result;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info)) return result;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Also set when a plain file stands at the path; either way the install is refused.
        result.reparsePoint = true;
        return result;
    }
    // The protected flag cuts off entries inherited from the parent folder, which could let users
    // create files here. The owner is changed as well, because an owner can rewrite the access
    // list whatever it says.
    result.hardened =
        SetSecurityInfo(h.h, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        admins, nullptr, acl, nullptr) == ERROR_SUCCESS;
    return result;
}

bool HardenDataDir() { return HardenDataDirEx().hardened; }

// Looks at the direct entries of the directory, subfolders included but not their contents, and
// stops at the first one without a trusted owner. An empty directory counts as trusted.
bool DataDirFilesTrusted() {
    const std::wstring dir = DataDirPath();
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        // No directory, no files; a folder that cannot be listed is not vouched for.
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    bool trusted = true;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        // An owner that cannot be read counts against the directory here.
        if (ReadOwnerNoFollow(dir + L"\\" + name) != OwnerRead::Trusted) trusted = false;
    } while (trusted && FindNextFileW(find, &fd));
    FindClose(find);
    return trusted;
}

std::wstring ServiceCommandLine(const std::wstring& ownPath) {
    // The quotes keep a path with spaces in one piece, as in "C:\Program Files\App\ostrel.exe" run
    // --name "Name". Unquoted, the system could try C:\Program.exe first.
    return L"\"" + ownPath + L"\" run --name \"" + ServiceName + L"\"";
}

// Works for a first install and for a repeated one. Starting comes last because the service relies
// on the registry parameters and service.conf written before it.
ExitCode RegisterAndStartService(const std::wstring& ownPath, const std::wstring& corePath, const std::wstring& guiPath,
                                 bool freshConf) {
    const std::wstring commandLine = ServiceCommandLine(ownPath);

    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm.h) {
        const DWORD err = GetLastError();
        LogLine("install: OpenSCManager failed (err=%lu), need admin", err);
        std::fprintf(stderr, "OpenSCManager failed (err=%lu), need admin\n", err);
        return ExitCode::Failed;
    }

    ScHandle svc(OpenServiceW(scm.h, ServiceName.c_str(), SERVICE_ALL_ACCESS));
    if (!svc.h) {
        // Tried after any failed open, so a reason other than a missing service shows up as the
        // error of this call.
        svc.h = CreateServiceW(scm.h, ServiceName.c_str(), ServiceName.c_str(), SERVICE_ALL_ACCESS,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine.c_str(),
                               nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!svc.h) {
            const DWORD err = GetLastError();
            LogLine("install: CreateService failed (err=%lu)", err);
            std::fprintf(stderr, "CreateService failed (err=%lu)\n", err);
            return ExitCode::Failed;
        }
    } else {
        SERVICE_STATUS st{};
        bool stopped = true;
        if (ControlService(svc.h, SERVICE_CONTROL_STOP, &st)) {
            stopped = false;
            // Waits up to 30 × 500 ms = 15 seconds. A query that fails is taken as stopped.
            for (int i = 0; i < 30; ++i) {
                Sleep(500);
                if (!QueryServiceStatus(svc.h, &st) || st.dwCurrentState == SERVICE_STOPPED) {
                    stopped = true;
                    break;
                }
            }
        } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
            // A service that was not running is the normal case and may be reconfigured; any other
            // error means its state is unknown.
            stopped = false;
        }
        if (!stopped) {
            LogLine("install: old service did not stop, aborting");
            std::fprintf(stderr, "old service did not stop; aborting install\n");
            // Returns before anything is changed, so the old registration stays as it was.
            return ExitCode::OldServiceNotStopped;
        }
        // Points the existing service at this executable, which may have moved since the last
        // install. The null arguments leave the remaining settings alone.
        if (!ChangeServiceConfigW(svc.h, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                  commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            const DWORD err = GetLastError();
            LogLine("install: ChangeServiceConfig failed (err=%lu)", err);
            std::fprintf(stderr, "ChangeServiceConfig failed (err=%lu)\n", err);
            return ExitCode::Failed;
        }
    }

    // Delays in milliseconds: 5 seconds after the first failure, 30 after the second, 60 after the
    // third and later ones. The count starts again after 3600 seconds without a failure.
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = 3600;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    ChangeServiceConfig2W(svc.h, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);

    // Without CoreBinary every start would fail and without GuiBinary every caller would be
    // refused, so a service that cannot be given them is not reported as installed.
    const std::wstring keyPath = ParametersKeyPath();
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        auto setValue = [&](const wchar_t* name, const std::wstring& value) {
            // The size is in bytes and includes the terminating zero: a value of 4 characters is
            // stored as (4 + 1) × 2 = 10 bytes.
            return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        };
        rc = setValue(L"CoreBinary", corePath);
        // An empty client path writes nothing, so a GuiBinary from an earlier install stays.
        if (rc == ERROR_SUCCESS && !guiPath.empty()) rc = setValue(L"GuiBinary", guiPath);
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        LogLine("install: cannot write registry parameters (err=%lu)", static_cast<unsigned long>(rc));
        std::fprintf(stderr, "cannot write registry parameters (err=%lu)\n", static_cast<unsigned long>(rc));
        return ExitCode::Failed;
    }

    ServiceConf conf;
    // A readable configuration is kept on a repeated install, so clients go on with the same port
    // and token.
    if (freshConf || !ReadServiceConf(conf)) {
        conf.port = DefaultPort();
        conf.token = GenerateToken();
        // Dropping the old file first also drops a link planted in its place.
        if (freshConf) DeleteFileW(ServiceConfPath().c_str());
        // A failed write is only a warning; the start is still attempted.
        if (!WriteServiceConf(conf)) std::fwprintf(stderr, L"failed to write %ls\n", ServiceConfPath().c_str());
    }

    // Success means the start was accepted: the call does not wait until the service reports that
    // it is running.
    if (!StartServiceW(svc.h, 0, nullptr)) {
        const DWORD err = GetLastError();
        if (err != ERROR_SERVICE_ALREADY_RUNNING) {
            LogLine("install: StartService failed (err=%lu)", err);
            std::fprintf(stderr, "StartService failed (err=%lu)\n", err);
            return ExitCode::Failed;
        }
    }

    // UTF-8, as the log: the C runtime's wide output stops at the first character outside its
    // code page, and a name may be in any script.
    std::fprintf(stdout, "service '%s' installed and started\n", WideToUtf8(ServiceName).c_str());
    return ExitCode::Ok;
}

ExitCode InstallService(const std::wstring& corePath, const std::wstring& guiPath) {
    wchar_t own[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        // A full buffer means the path was cut off. The code is set by hand because truncation is
        // not a failed call with an error of its own on all systems.
        const DWORD err = n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        LogLine("install: cannot resolve own path (err=%lu)", err);
        std::fprintf(stderr, "cannot resolve own path (err=%lu)\n", err);
        return ExitCode::Failed;
    }

    // Both folders are checked before the data directory or the service is touched, so a refusal
    // changes nothing. An empty path is skipped.
    for (const std::wstring* path : {&corePath, &guiPath}) {
        if (path->empty()) continue;
        const std::wstring folder = ParentDirectory(*path);
        if (!IsFolderSafeForInstall(folder)) {
            LogLine("refusing to install: '%s' is writable by (or owned by) non-administrators",
                    WideToUtf8(folder).c_str());
            std::fwprintf(stderr,
                          L"refusing to install: '%ls' is writable by (or owned by) non-administrators; install the "
                          L"app with the setup package (any directory is fine) instead of the portable zip\n",
                          folder.c_str());
            return ExitCode::UnsafeDirectory;
        }
    }

    const HardenResult harden = HardenDataDirEx();
    const std::wstring dataDir = DataDirPath();
    if (harden.reparsePoint) {
        LogLine("refusing to install: data dir '%s' is a reparse point", WideToUtf8(dataDir).c_str());
        std::fwprintf(stderr, L"refusing to install: data dir '%ls' is a reparse point\n", dataDir.c_str());
        return ExitCode::Failed;
    }
    // Unlike a link in its place, other hardening failures do not stop the install.
    if (!harden.hardened) std::fwprintf(stderr, L"warning: failed to harden %ls\n", dataDir.c_str());

    // A token that somebody else could have written or read before the hardening is not kept.
    const bool freshConf = harden.recreated || !DataDirFilesTrusted();
    return RegisterAndStartService(std::wstring(own, n), corePath, guiPath, freshConf);
}

ExitCode UninstallService() {
    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm.h) {
        std::fprintf(stderr, "OpenSCManager failed (err=%lu), need admin\n", GetLastError());
        return ExitCode::Failed;
    }
    {
        // The inner block closes this handle early: a deleted service is only marked for deletion
        // until it has stopped and its last handle is closed.
        ScHandle svc(OpenServiceW(scm.h, ServiceName.c_str(), SERVICE_ALL_ACCESS));
        if (svc.h) {
            SERVICE_STATUS st{};
            // Waits up to 10 seconds, so that the service can let go of its files before they are
            // deleted below.
            if (ControlService(svc.h, SERVICE_CONTROL_STOP, &st)) StopAndWait(svc.h, 20);
            DeleteService(svc.h);
        }
    }
    const std::wstring dir = DataDirPath();
    const DWORD attrs = GetFileAttributesW(dir.c_str());
    if (IsReparsePoint(attrs)) {
        // Deleting through a junction would remove files of these names wherever it leads.
        RemoveLink(dir, attrs);
    } else {
        DeleteDataDirFiles(dir);
        RemoveDirectoryW(dir.c_str());
    }
    std::fprintf(stdout, "service '%s' removed\n", WideToUtf8(ServiceName).c_str());
    // Reached even when no such service was registered, so a left-over data directory can still be
    // cleaned up.
    return ExitCode::Ok;
}

}  // namespace ostrel
