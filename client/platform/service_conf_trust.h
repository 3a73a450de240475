#pragma once
// Whether the privileged service's configuration file may be believed. On Windows the file
// lies in a folder other users could write to before the service existed, so only a file
// owned by SYSTEM or Administrators counts; elsewhere there is no such service.
#include <QString>

namespace service_conf_trust {

bool isTrusted(const QString& path);

// Who owns a file, as the system reports it.
class FileOwners {
public:
    virtual ~FileOwners() = default;
    virtual bool ownedBySystemOrAdministrators(const QString& path) = 0;
};

// Installs owners the caller keeps alive in place of the system's; nullptr restores the
// system's. Wine reports every file as the signed-in user's, so a Wine test of the service
// path needs the owners a Windows machine would report.
void setFileOwners(FileOwners* owners);

}  // namespace service_conf_trust
