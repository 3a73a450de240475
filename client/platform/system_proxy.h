#pragma once
// The current user's system proxy setting: point it at an HTTP proxy, or clean it.
// Windows: WinINet per-connection options; Linux: the desktop's proxy settings through
// gsettings when the desktop has them, else nothing to do.
#include <QString>

#include <QCoro/QCoroTask>

namespace system_proxy {

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // Both fail with an exception carrying the reason.
    virtual QCoro::Task<void> setHttpProxy(QString host, int port) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

SystemProxy& facility();
// The platform's own (platform/linux, platform/windows/qt).
SystemProxy& platformFacility();
// Installs a facility the caller keeps alive; nullptr restores the platform's own.
void setFacility(SystemProxy* proxy);

}  // namespace system_proxy
