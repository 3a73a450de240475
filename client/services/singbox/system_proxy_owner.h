#pragma once
// The system proxy as this client's own: what it writes is remembered (in the preferences,
// so that the next run knows it after a crash), and a clear touches the desktop's setting only
// when that names this client, so a proxy the user set survives the client's start, its
// switches and its exit.
#include "platform/system_proxy.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <utility>
#include <vector>

namespace system_proxy_owner {

// Points the desktop at host:port through the facility and remembers the value.
QCoro::Task<void> set(QString host, int port);
// Clears the desktop's setting when it is this client's: every proxy it names is on loopback
// at a port in portRanges (first, last), or is the value last written. Any other setting is
// left as it is, with one log line. True when it cleared; the facility's failures reach the
// caller.
QCoro::Task<bool> clearOwn(std::vector<std::pair<int, int>> portRanges);

}  // namespace system_proxy_owner
