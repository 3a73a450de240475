#pragma once
// Whether the privileged service's configuration file may be believed. On Windows the file
// lies in a folder other users could write to before the service existed, so only a file
// owned by SYSTEM or Administrators counts; elsewhere there is no such service.
#include <QString>

namespace service_conf_trust {

bool isTrusted(const QString& path);

}  // namespace service_conf_trust
