#pragma once
// The current user's system proxy setting: point it at an HTTP proxy, read it, put back a
// setting read earlier, or turn it off. Windows: WinINet per-connection options; Linux: the
// desktop's proxy settings through gsettings when the desktop has them, else nothing to do.
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace system_proxy {

// Keys of the desktop's setting with their values in the platform's own text form, exactly as
// read: writing them back gives the same setting.
using Values = std::map<QString, QString>;

// What the desktop's setting names now.
struct Setting {
    Setting() = default;
    Setting(bool on, QStringList names, Values keys = {})
        : enabled(on), servers(std::move(names)), values(std::move(keys)) {}

    // Programs that follow the desktop send their traffic to a proxy at all (a manual proxy
    // or an automatic configuration).
    bool enabled = false;
    // Every proxy it names, "host:port" (the per-protocol entries of a manual setting);
    // none for an automatic configuration.
    QStringList servers;
    // Every key that setHttpProxy writes or that its write changes in effect, as read: what
    // restore needs to put the setting back.
    Values values;

    bool operator==(const Setting&) const = default;
};

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // What setHttpProxy(host, port) writes, key by key, in the form current() reads back.
    virtual Values httpProxyValues(const QString& host, int port) const = 0;
    // All four fail with an exception carrying the reason.
    virtual QCoro::Task<void> setHttpProxy(QString host, int port) = 0;
    // Writes the given keys back (values as current() read them), leaving every other key.
    virtual QCoro::Task<void> restore(Values values) = 0;
    // The proxy off, every other part of the setting left as it is.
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
    none,     // nothing to clear: no proxy on, no desktop setting, or nothing of the client's left
    client,   // the client's own
    foreign,  // anything else, an automatic configuration included
};
struct Ownership {
    // Port ranges (first, last) this client's core listens in, on loopback: what tells the
    // client's setting when nothing records what it wrote.
    std::vector<std::pair<int, int>> portRanges;
    // The keys the client wrote with the values it wrote, and the same keys as they were
    // before its first write; nothing when the client has no such record.
    std::optional<Values> written;
    Values saved;
};
// With a record, the keys the client wrote decide: the setting is the client's while each of
// them holds the client's value or the one it had before, and one the client's. Without one,
// every proxy it names must be on loopback in the port ranges.
Owner ownerOf(const std::optional<Setting>& setting, const Ownership& ours);

// The proxies of a WinINet "ProxyServer" value: "host:port" for all protocols, or entries
// "scheme=host:port" separated by ";" (a scheme in URL form, "http://host:port", as well).
QStringList serversOfWinInet(const QString& proxyServer);

}  // namespace system_proxy
