#pragma once
// The system proxy as this client's own. Before its first write the client keeps the setting
// it found, and with it the values it wrote, in the preferences (so that the next run knows
// both after a crash); a clear touches the desktop's setting only when that is still the
// client's, and then puts back what it found, so a proxy the user set survives the client's
// start, its switches and its exit.
#include "platform/system_proxy.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <utility>
#include <vector>

namespace system_proxy_owner {

// Points the desktop at host:port through the facility. The setting found is kept unless it
// is already the client's (a set after a set keeps what the user had before the first).
QCoro::Task<void> set(QString host, int port);
// Ends the client's setting when the desktop's is the client's (system_proxy::ownerOf, with
// the port ranges (first, last) of its core for a setting that no record names): the setting
// found before the client's first set is put back, or the proxy turned off when nothing could
// be read then. Any other setting is left as it is, with one log line. True when it cleared;
// the facility's failures reach the caller, and the record stays for the next clear.
QCoro::Task<bool> clearOwn(std::vector<std::pair<int, int>> portRanges);

}  // namespace system_proxy_owner
