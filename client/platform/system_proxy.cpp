/*
 * Decides whose a desktop proxy setting is and turns a WinINet server value into plain server
 * names. A non-empty record of written keys settles the ownership alone; without one, the enabled
 * flag and the named servers are looked at instead.
 */
#include "platform/system_proxy.h"

#include <QRegularExpression>

namespace system_proxy {
namespace {

SystemProxy* g_facility = nullptr;

bool isClients(const QString& server, const Ownership& ours) {
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    const QString host = server.left(colon);
    if (host != QLatin1String("127.0.0.1") && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return false;
    bool ok = false;
    const int port = server.mid(colon + 1).toInt(&ok, 10);
    if (!ok) return false;
    for (const auto& [first, last] : ours.portRanges)
        if (port >= first && port <= last) return true;
    return false;
}

}  // namespace

SystemProxy& facility() { return g_facility ? *g_facility : platformFacility(); }

void setFacility(SystemProxy* proxy) { g_facility = proxy; }

Owner ownerOf(const std::optional<Setting>& setting, const Ownership& ours) {
    if (!setting) return Owner::none;
    if (ours.written && !ours.written->empty()) {
        // A key the user changed since makes the whole setting theirs; the keys the client
        // never writes (a SOCKS host of the user's) say nothing either way.
        bool clientsLeft = false;
        for (const auto& [key, value] : *ours.written) {
            const auto now = setting->values.find(key);
            if (now == setting->values.end()) return Owner::foreign;
            const auto before = ours.saved.find(key);
            // A key back at its earlier value is neutral. This test comes before the next one, so
            // a key whose earlier and written values are equal does not count as the client's; if
            // all keys are neutral, the result is none.
            if (before != ours.saved.end() && before->second == now->second) continue;
            if (now->second != value) return Owner::foreign;
            clientsLeft = true;
        }
        return clientsLeft ? Owner::client : Owner::none;
    }
    if (!setting->enabled) return Owner::none;
    if (setting->servers.isEmpty()) return Owner::foreign;
    for (const QString& server : setting->servers)
        if (!isClients(server, ours)) return Owner::foreign;
    return Owner::client;
}

QStringList serversOfWinInet(const QString& proxyServer) {
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    QStringList out;
    for (QString entry : proxyServer.split(separators, Qt::SkipEmptyParts)) {
        if (const qsizetype eq = entry.indexOf(QLatin1Char('=')); eq >= 0) entry = entry.mid(eq + 1);
        if (const qsizetype scheme = entry.indexOf(QLatin1String("://")); scheme >= 0) entry = entry.mid(scheme + 3);
        while (entry.endsWith(QLatin1Char('/'))) entry.chop(1);
        if (!entry.isEmpty()) out << entry;
    }
    return out;
}

}  // namespace system_proxy
