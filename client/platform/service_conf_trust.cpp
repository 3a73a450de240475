#include "platform/service_conf_trust.h"

#ifdef Q_OS_WIN
#include "platform/windows/file_owner.h"
#endif

namespace service_conf_trust {

bool isTrusted(const QString& path) {
#ifdef Q_OS_WIN
    return win_file_owner::isOwnedBySystemOrAdministrators(path.toStdWString());
#else
    Q_UNUSED(path);
    return true;
#endif
}

}  // namespace service_conf_trust
