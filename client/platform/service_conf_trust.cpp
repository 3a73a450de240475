/*
 * Asks the installed owners first when there are any, otherwise the file's real owner on Windows;
 * elsewhere the answer is true and the path is not looked at.
 */
#include "platform/service_conf_trust.h"

#ifdef Q_OS_WIN
#include "platform/windows/file_owner.h"
#endif

namespace service_conf_trust {
namespace {

FileOwners* g_owners = nullptr;

}  // namespace

bool isTrusted(const QString& path) {
    if (g_owners) return g_owners->ownedBySystemOrAdministrators(path);
#ifdef Q_OS_WIN
    return win_file_owner::isOwnedBySystemOrAdministrators(path.toStdWString());
#else
    Q_UNUSED(path);
    return true;
#endif
}

void setFileOwners(FileOwners* owners) { g_owners = owners; }

}  // namespace service_conf_trust
