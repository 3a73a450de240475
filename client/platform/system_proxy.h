#pragma once
// The current user's system proxy setting: point it at an HTTP proxy, read it, or clean it.
// Windows: WinINet per-connection options; Linux: the desktop's proxy settings through
// gsettings when the desktop has them, else nothing to do.
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>
#include <vector>

namespace system_proxy {

// What the desktop's setting names now.
struct Setting {
    // Programs that follow the desktop send their traffic to a proxy at all (a manual proxy
    // or an automatic configuration).
    bool enabled = false;
    // Every proxy it names, "host:port" (the per-protocol entries of a manual setting);
    // none for an automatic configuration.
    QStringList servers;

    bool operator==(const Setting&) const = default;
};

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // All three fail with an exception carrying the reason.
    virtual QCoro::Task<void> setHttpProxy(QString host, int port) = 0;
    virtual QCoro::Task<void> clear() = 0;
    // Nothing when the platform has no desktop setting to read (Linux without gsettings).
    virtual QCoro::Task<std::optional<Setting>> current() = 0;
};

SystemProxy& facility();
// The platform's own (platform/linux, platform/windows/qt).
SystemProxy& platformFacility();
// Installs a facility the caller keeps alive; nullptr restores the platform's own.
void setFacility(SystemProxy* proxy);

// Whose the setting is: the client clears only its own, so that a proxy the user (or another
// program) set survives the client's start, its switches and its exit.
enum class Owner {
    none,     // nothing to clear: no proxy on, or no desktop setting at all
    client,   // every proxy it names is this client's
    foreign,  // anything else, an automatic configuration included
};
struct Ownership {
    // Port ranges (first, last) this client's core listens in, on loopback.
    std::vector<std::pair<int, int>> portRanges;
    // The exact "host:port" this client last wrote, wherever it points.
    std::optional<QString> written;
};
Owner ownerOf(const std::optional<Setting>& setting, const Ownership& ours);

// The proxies of a WinINet "ProxyServer" value: "host:port" for all protocols, or entries
// "scheme=host:port" separated by ";" (a scheme in URL form, "http://host:port", as well).
QStringList serversOfWinInet(const QString& proxyServer);

}  // namespace system_proxy
